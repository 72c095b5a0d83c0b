#pragma once
// TCP peers for the tunnel tests: a sink that records what each connection delivered, and a
// sender that writes a buffer into a connection. Both run on threads of their own, use only
// loopback and stop by themselves (bounded waits, a stop flag).

#include "netio.h"
#include "osthread.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <thread>
#include <vector>

/// How PumpDuplex ended.
struct DuplexEnd {
    bool wrote_all = false;   ///< everything written and the sending side dealt with as asked
    bool read_to_end = false; ///< the far side's end of stream (or a read error) was reached
};

/// Drives both directions of one non-blocking connection on the calling thread: writes `out`,
/// then shuts the sending side; hands every chunk read to `onRead(const char*, long)` until the
/// far side ends its stream. With nothing to write, the sending side is shut at once only when
/// `shutWhenEmpty` (otherwise left open). A failed write ends the writing, not the reading. Returns
/// once both directions ended or `running` turned false; each wait is at most 20 ms.
template <typename OnRead>
DuplexEnd PumpDuplex(NetIO::Socket s, const QByteArray &out, bool shutWhenEmpty, const std::atomic<bool> &running,
                     OnRead onRead)
{
    std::vector<char> buf(256 * 1024);
    DuplexEnd end;
    bool writeEnded = false;
    qint64 written = 0;
    if (out.isEmpty()) {
        if (shutWhenEmpty)
            NetIO::ShutdownWrite(s);
        writeEnded = end.wrote_all = true;
    }
    while (running && !(writeEnded && end.read_to_end)) {
        NetIO::Wait(NetIO::kInvalidSocket, end.read_to_end ? NetIO::kInvalidSocket : s,
                    writeEnded ? NetIO::kInvalidSocket : s, 20, nullptr, nullptr, nullptr);
        if (!writeEnded) {
            const long w = NetIO::Write(s, out.constData() + written, size_t(out.size() - written));
            if (w == NetIO::kError) {
                writeEnded = true;
            } else if (w > 0) {
                written += w;
                if (written == out.size()) {
                    NetIO::ShutdownWrite(s);
                    writeEnded = end.wrote_all = true;
                }
            }
        }
        if (end.read_to_end)
            continue;
        const long n = NetIO::Read(s, buf.data(), buf.size());
        if (n == NetIO::kWouldBlock)
            continue;
        if (n <= 0) {
            end.read_to_end = true;
            continue;
        }
        onRead(buf.data(), n);
    }
    return end;
}

/// Accepts connections on 127.0.0.1, each served on a thread of its own; per connection keeps
/// the byte count, the SHA-256 of everything received and its first bytes. With a reply set, each
/// connection also gets the reply written to it while it is read, then its sending side shut.
class TcpSink
{
public:
    struct Result {
        qint64 bytes = 0;
        QByteArray sha256;
        QByteArray head;  ///< first 64 bytes
    };

    ~TcpSink() { Stop(); }

    /// Before Start: what every connection is sent back.
    void SetReply(const QByteArray &reply) { reply_ = reply; }

    quint16 Start()
    {
        NetIO::Startup();
        listen_ = NetIO::TcpSocket();
        NetIO::Address a;
        NetIO::ParseIpv4("127.0.0.1", &a.ip);
        if (!NetIO::Bind(listen_, a) || !NetIO::Listen(listen_, 16))
            return 0;
        NetIO::SetNonBlocking(listen_);
        running_ = true;
        thread_ = std::thread([this] { Run(); });
        return NetIO::LocalPort(listen_);
    }

    void Stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        for (auto &t : connections_)
            t.join();
        connections_.clear();
        NetIO::Close(listen_);
        listen_ = NetIO::kInvalidSocket;
    }

    /// Connections that ended (the tunnel server closed them), in the order they ended.
    QList<Result> Finished()
    {
        QMutexLocker locker(&lock_);
        return finished_;
    }
    int FinishedCount()
    {
        QMutexLocker locker(&lock_);
        return finished_.size();
    }
    /// Bytes received so far over all connections.
    qint64 TotalBytes() const { return total_.load(); }
    int Accepted() const { return accepted_.load(); }

private:
    void Run()
    {
        while (running_) {
            bool ready = false;
            NetIO::Wait(listen_, NetIO::kInvalidSocket, NetIO::kInvalidSocket, 20, &ready, nullptr, nullptr);
            const NetIO::Socket s = NetIO::Accept(listen_, nullptr);
            if (s == NetIO::kInvalidSocket)
                continue;
            ++accepted_;
            connections_.emplace_back([this, s] { Serve(s); });
        }
    }

    void Serve(NetIO::Socket s)
    {
        NetIO::SetNonBlocking(s);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        Result r;
        PumpDuplex(s, reply_, false, running_, [&](const char *data, long n) {
            hash.addData(data, int(n));
            if (r.head.size() < 64)
                r.head.append(data, int(std::min<long>(n, 64 - r.head.size())));
            r.bytes += n;
            total_ += n;
        });
        NetIO::Close(s);
        r.sha256 = hash.result();
        QMutexLocker locker(&lock_);
        finished_.append(r);
    }

    NetIO::Socket listen_ = NetIO::kInvalidSocket;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::vector<std::thread> connections_;  // touched by the accepting thread, joined after it
    QMutex lock_;
    QList<Result> finished_;
    std::atomic<qint64> total_{0};
    std::atomic<int> accepted_{0};
    QByteArray reply_;
};

/// Connects to 127.0.0.1:port, writes `data`, then either closes or keeps the connection open
/// reading until the other side closes it.
class TcpSender
{
public:
    ~TcpSender() { Stop(); }

    bool Connect(quint16 port)
    {
        socket_ = NetIO::TcpSocket();
        NetIO::Address a;
        NetIO::ParseIpv4("127.0.0.1", &a.ip);
        a.port = port;
        if (!NetIO::Connect(socket_, a, 3000))
            return false;
        NetIO::SetNonBlocking(socket_);
        return true;
    }

    /// Starts writing on a thread; closes after the last byte when closeWhenDone.
    void Send(const QByteArray &data, bool closeWhenDone)
    {
        data_ = data;
        running_ = true;
        thread_ = std::thread([this, closeWhenDone] { Run(closeWhenDone); });
    }

    /// Writes `chunk` every periodMs until stopped or the far side closes.
    void Trickle(const QByteArray &chunk, int periodMs)
    {
        running_ = true;
        thread_ = std::thread([this, chunk, periodMs] {
            while (running_ && !peerClosed_) {
                if (NetIO::Write(socket_, chunk.constData(), size_t(chunk.size())) > 0)
                    written_ += chunk.size();
                char sink[4096];
                bool r = false;
                NetIO::Wait(NetIO::kInvalidSocket, socket_, NetIO::kInvalidSocket, periodMs, nullptr, &r, nullptr);
                if (r) {
                    const long n = NetIO::Read(socket_, sink, sizeof sink);
                    if (n == 0 || n == NetIO::kError)
                        peerClosed_ = true;
                }
            }
        });
    }

    void Stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        NetIO::Close(socket_);
        socket_ = NetIO::kInvalidSocket;
    }

    qint64 Written() const { return written_.load(); }
    bool Done() const { return done_.load(); }
    /// The far side closed the connection (read end of stream or an error).
    bool PeerClosed() const { return peerClosed_.load(); }

private:
    void Run(bool closeWhenDone)
    {
        qint64 off = 0;
        char sink[4096];
        while (running_ && off < data_.size()) {
            bool r = false, w = false;
            NetIO::Wait(NetIO::kInvalidSocket, socket_, socket_, 20, nullptr, &r, &w);
            if (r && NetIO::Read(socket_, sink, sizeof sink) == 0) {
                peerClosed_ = true;
                break;
            }
            const long n = NetIO::Write(socket_, data_.constData() + off, size_t(data_.size() - off));
            if (n == NetIO::kError) {
                peerClosed_ = true;
                break;
            }
            if (n > 0) {
                off += n;
                written_ = off;
            }
        }
        done_ = true;
        if (closeWhenDone) {
            NetIO::Close(socket_);
            socket_ = NetIO::kInvalidSocket;
            return;
        }
        while (running_ && !peerClosed_) {
            bool r = false;
            NetIO::Wait(NetIO::kInvalidSocket, socket_, NetIO::kInvalidSocket, 20, nullptr, &r, nullptr);
            if (!r)
                continue;
            const long n = NetIO::Read(socket_, sink, sizeof sink);
            if (n == 0 || n == NetIO::kError)
                peerClosed_ = true;
        }
    }

    NetIO::Socket socket_ = NetIO::kInvalidSocket;
    QByteArray data_;
    std::atomic<bool> running_{false};
    std::atomic<bool> done_{false};
    std::atomic<bool> peerClosed_{false};
    std::atomic<qint64> written_{0};
    std::thread thread_;
};

/// A client that writes `data`, then shuts its sending side and goes on reading until the far
/// side ends its stream: a request, a half-close and the whole answer.
class TcpHalfCloser
{
public:
    ~TcpHalfCloser() { Stop(); }

    bool Connect(quint16 port)
    {
        socket_ = NetIO::TcpSocket();
        NetIO::Address a;
        NetIO::ParseIpv4("127.0.0.1", &a.ip);
        a.port = port;
        if (!NetIO::Connect(socket_, a, 3000))
            return false;
        NetIO::SetNonBlocking(socket_);
        return true;
    }

    void Start(const QByteArray &data)
    {
        data_ = data;
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    }

    void Stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        NetIO::Close(socket_);
        socket_ = NetIO::kInvalidSocket;
    }

    /// Both ways ended: everything written and the far side's end of stream read.
    bool Done() const { return done_.load(); }
    qint64 Received() const { return received_.load(); }
    /// After Done: the SHA-256 of everything read.
    QByteArray Sha256() const { return sha_; }

private:
    void Run()
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const DuplexEnd end = PumpDuplex(socket_, data_, true, running_, [&](const char *data, long n) {
            hash.addData(data, int(n));
            received_ += n;
        });
        sha_ = hash.result();
        done_ = end.wrote_all && end.read_to_end;
    }

    NetIO::Socket socket_ = NetIO::kInvalidSocket;
    QByteArray data_;
    QByteArray sha_;
    std::atomic<bool> running_{false};
    std::atomic<bool> done_{false};
    std::atomic<qint64> received_{0};
    std::thread thread_;
};

/// Deterministic test data.
inline QByteArray PatternBytes(int size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 12345u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}
