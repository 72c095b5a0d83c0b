/*
 * Provides both sides of the bench. The far side runs a TCP echo server and a TCP sink, with a
 * tunnel server in front of each; the near side runs the latency, bulk and bare-KCP bulk
 * measurements. Each accepted connection is served on its own detached thread. The sink's protocol
 * ties the sides together: the client sends an 8-byte length and then that many bytes, and the
 * sink answers one byte 1 once all of them arrived. Latency messages carry their sequence number
 * and send time in their first 16 bytes, so the echo keeps no state.
 */
#include "benchpeers.h"

#include "kcp.h"
#include "netio.h"
#include "osthread.h"
#include "tunnelserver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

uint64_t NowUs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Loops until all `len` bytes arrived; any non-positive read (end of stream or failure) returns
// false with the buffer partly filled.
bool ReadFull(NetIO::Socket s, void *buf, size_t len)
{
    auto *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        const long n = NetIO::Read(s, p, len);
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

// Loops over partial writes; any non-positive write returns false with part of the data sent.
bool WriteFull(NetIO::Socket s, const void *buf, size_t len)
{
    const auto *p = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        const long n = NetIO::Write(s, p, len);
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

// SO_REUSEADDR lets a new run bind the port while connections of an earlier run linger in
// TIME_WAIT. On a failed bind or listen the socket is closed and kInvalidSocket returned.
NetIO::Socket ListenOn(uint16_t port)
{
    const NetIO::Socket s = NetIO::TcpSocket();
    int on = 1;
    ::setsockopt(int(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!NetIO::BindAny(s, port) || !NetIO::Listen(s, 16)) {
        NetIO::Close(s);
        return NetIO::kInvalidSocket;
    }
    return s;
}

// Each read is written back whole before the next read, so the echo returns the bytes in order. It
// ends on end of stream, a read failure or a failed write.
void EchoConnection(NetIO::Socket s)
{
    NetIO::SetNoDelay(s);
    std::vector<uint8_t> buf(65536);
    for (;;) {
        const long n = NetIO::Read(s, buf.data(), buf.size());
        if (n <= 0 || !WriteFull(s, buf.data(), size_t(n)))
            break;
    }
    NetIO::Close(s);
}

void SinkConnection(NetIO::Socket s)
{
    // The length arrives in the sender's native byte order, as MeasureBulk writes its uint64_t
    // directly; both sides run on one host.
    uint64_t want = 0;
    std::vector<uint8_t> buf(1 << 20);
    if (ReadFull(s, &want, sizeof want)) {
        uint64_t got = 0;
        while (got < want) {
            // Reads are capped at what is still announced, so bytes past the length stay unread.
            const long n = NetIO::Read(s, buf.data(), size_t(std::min<uint64_t>(buf.size(), want - got)));
            if (n <= 0)
                break;
            got += uint64_t(n);
        }
        // Only an exact count is answered; a stream that ends short is closed without the byte 1,
        // and MeasureBulk reports 0 for it.
        if (got == want) {
            const uint8_t done = 1;
            WriteFull(s, &done, 1);
            // Wait for the client to hang up, so the answer is not cut off by our close.
            uint8_t b;
            NetIO::Read(s, &b, 1);
        }
    }
    NetIO::Close(s);
}

// Returns on the first accept failure; each connection's thread closes its own socket when done.
void AcceptLoop(NetIO::Socket listening, void (*serve)(NetIO::Socket))
{
    for (;;) {
        sockaddr_in sa;
        socklen_t len = sizeof sa;
        const int fd = ::accept(int(listening), reinterpret_cast<sockaddr *>(&sa), &len);
        if (fd < 0)
            return;
        std::thread(serve, NetIO::Socket(fd)).detach();
    }
}

// Connects with a 5000 ms limit and sets no-delay so each 1 KB message leaves at once. Any failure
// returns kInvalidSocket, closing the socket it made.
NetIO::Socket ConnectTo(const std::string &host, uint16_t port)
{
    NetIO::Address a;
    if (!NetIO::Resolve(host.c_str(), &a.ip))
        return NetIO::kInvalidSocket;
    a.port = port;
    const NetIO::Socket s = NetIO::TcpSocket();
    if (!NetIO::Connect(s, a, 5000)) {
        NetIO::Close(s);
        return NetIO::kInvalidSocket;
    }
    NetIO::SetNoDelay(s);
    return s;
}

// The vector is taken by copy so sorting leaves the caller's order alone. Index = round(p/100 ×
// (n−1)); for n = 600 and p = 95 that is 569.05 + 0.5, or 569. The min keeps p = 100 in range.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int Serve()
{
    const NetIO::Socket echo = ListenOn(kEchoPort);
    const NetIO::Socket sink = ListenOn(kSinkPort);
    if (echo == NetIO::kInvalidSocket || sink == NetIO::kInvalidSocket) {
        std::fprintf(stderr, "serve: cannot listen\n");
        return 1;
    }
    std::thread(AcceptLoop, echo, &EchoConnection).detach();
    std::thread(AcceptLoop, sink, &SinkConnection).detach();

    // Each tunnel server takes UDP on all addresses and connects to the loopback TCP port. The
    // cast gives both returns the type TunnelServer *; a failed Open or thread start frees the
    // server and yields nullptr.
    auto makeServer = [](uint16_t udpPort, uint16_t tcpPort) {
        TunnelServerOptions o;
        NetIO::ParseIpv4("0.0.0.0", &o.listen.ip);
        o.listen.port = udpPort;
        NetIO::ParseIpv4("127.0.0.1", &o.target.ip);
        o.target.port = tcpPort;
        auto *server = new TunnelServer(o);
        if (!server->Open() || !server->StartThread()) {
            delete server;
            return static_cast<TunnelServer *>(nullptr);
        }
        return server;
    };
    TunnelServer *echoTunnel = makeServer(kEchoTunnelPort, kEchoPort);
    TunnelServer *sinkTunnel = makeServer(kSinkTunnelPort, kSinkPort);
    if (!echoTunnel || !sinkTunnel) {
        std::fprintf(stderr, "serve: cannot bind the tunnel servers\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // The orchestrator stops reading after "ready": later diagnostics must not hit a closed pipe.
    std::signal(SIGPIPE, SIG_IGN);
    std::freopen("/dev/null", "w", stdout);
    char c;
    // Blocks until stdin ends or fails, that is until the orchestrator closes the pipe or exits,
    // and only then stops both tunnels.
    while (::read(0, &c, 1) > 0) {
    }
    echoTunnel->Stop();
    sinkTunnel->Stop();
    delete echoTunnel;
    delete sinkTunnel;
    return 0;
}

LatencyResult MeasureLatency(const std::string &host, uint16_t port, int count)
{
    LatencyResult result;
    const NetIO::Socket s = ConnectTo(host, port);
    if (s == NetIO::kInvalidSocket)
        return result;
    constexpr int kMessage = 1024;
    constexpr int kWarmUp = 20;
    std::vector<double> rtts;
    std::atomic<int> received{0};
    std::atomic<bool> sending{true};

    // The reader stops after count + kWarmUp echoes or on a failed read; the shutdown below forces
    // that failure when echoes are missing. rtts is read only after join, so it needs no lock.
    std::thread reader([&] {
        uint8_t msg[kMessage];
        while (received < count + kWarmUp) {
            if (!ReadFull(s, msg, kMessage))
                break;
            uint64_t seq, sentAt;
            std::memcpy(&seq, msg, 8);
            std::memcpy(&sentAt, msg + 8, 8);
            // The first 20 messages warm the path up and are left out of the figures. The send
            // time comes from this process's steady clock, so the difference is the whole round
            // trip.
            if (seq >= uint64_t(kWarmUp))
                rtts.push_back(double(NowUs() - sentAt) / 1000.0);
            ++received;
        }
    });

    uint8_t msg[kMessage];
    std::memset(msg, 0x42, sizeof msg);
    const uint64_t start = NowUs();
    int sent = 0;
    for (int i = 0; i < count + kWarmUp; ++i) {
        // Due times are absolute: message i leaves at start + i × 10 ms, so sleep overshoot does
        // not pile up across messages.
        const uint64_t due = start + uint64_t(i) * 10000u;
        uint64_t now = NowUs();
        if (due > now)
            std::this_thread::sleep_for(std::chrono::microseconds(due - now));
        const uint64_t seq = uint64_t(i);
        now = NowUs();
        std::memcpy(msg, &seq, 8);
        std::memcpy(msg + 8, &now, 8);
        if (!WriteFull(s, msg, kMessage))
            break;
        ++sent;
    }
    sending = false;
    // Give the last echoes a few seconds, then unblock the reader.
    for (int i = 0; i < 500 && received < sent; ++i)
        OSThread::Sleep(10);
    ::shutdown(int(s), SHUT_RDWR);
    reader.join();
    NetIO::Close(s);

    // Both counts leave out the warm-up; if fewer than 20 messages went out, sent is 0.
    result.sent = std::max(0, sent - kWarmUp);
    result.received = int(rtts.size());
    result.p50 = Percentile(rtts, 50);
    result.p95 = Percentile(rtts, 95);
    result.p99 = Percentile(rtts, 99);
    result.max = rtts.empty() ? 0 : *std::max_element(rtts.begin(), rtts.end());
    return result;
}

double MeasureBulk(const std::string &host, uint16_t port, uint64_t bytes, double *seconds)
{
    const NetIO::Socket s = ConnectTo(host, port);
    if (s == NetIO::kInvalidSocket)
        return 0;
    std::vector<uint8_t> chunk(1 << 20, 0x5a);
    // The time runs from before the length header until the sink's answer, so the rate covers
    // delivery of every byte, not just handing it to TCP.
    const uint64_t start = NowUs();
    bool ok = WriteFull(s, &bytes, sizeof bytes);
    uint64_t left = bytes;
    while (ok && left > 0) {
        const size_t n = size_t(std::min<uint64_t>(chunk.size(), left));
        ok = WriteFull(s, chunk.data(), n);
        left -= n;
    }
    uint8_t done = 0;
    ok = ok && ReadFull(s, &done, 1) && done == 1;
    const double elapsed = double(NowUs() - start) / 1e6;
    NetIO::Close(s);
    if (seconds)
        *seconds = elapsed;
    return ok ? double(bytes) / elapsed : 0;
}

double MeasureBulkCore(const std::string &host, uint16_t udpPort, uint64_t bytes, double *seconds)
{
    NetIO::Address server;
    if (!NetIO::Resolve(host.c_str(), &server.ip))
        return 0;
    server.port = udpPort;
    const NetIO::Socket udp = NetIO::UdpSocket();
    if (udp == NetIO::kInvalidSocket)
        return 0;
    NetIO::SetNonBlocking(udp);
    // The agent's session settings (RDPagent::CreateSession) and its send limit.
    constexpr int kSendLimit = 256;
    Kcp kcp(uint32_t(NowUs()),
            [udp, server](const uint8_t *data, int len) { NetIO::SendTo(udp, data, size_t(len), server); });
    kcp.SetWindowSize(256, 256);
    kcp.SetNoDelay(1, 10, 10, 1);
    kcp.SetMinRto(10);

    // The sink's request: 8-byte length, then the bytes; its answer is one byte 1.
    std::vector<uint8_t> chunk(size_t(kcp.Mss()) * 64, 0x5a);
    uint64_t left = bytes;
    const uint64_t start = NowUs();
    kcp.Send(reinterpret_cast<const uint8_t *>(&bytes), int(sizeof bytes));
    const uint64_t giveUp = OSThread::Milliseconds() + 120000;
    bool answered = false;
    uint8_t datagram[2048], answer[16];
    NetIO::Address from;
    while (!answered && OSThread::Milliseconds() < giveUp) {
        // Queues chunks of 64 MSS while fewer than kSendLimit segments wait, as the bridge's
        // sendLimit does. A failed Send drops what is left, ending the sending.
        while (left > 0 && kcp.WaitSnd() < kSendLimit) {
            const int n = int(std::min<uint64_t>(chunk.size(), left));
            if (kcp.Send(chunk.data(), n) < 0)
                left = 0;
            else
                left -= uint64_t(n);
        }
        uint32_t now = uint32_t(OSThread::Milliseconds());
        kcp.Update(now);
        kcp.ResendSkipped(); // as the agent's pump round
        // The signed difference turns a Check time already passed into a negative wait, which max
        // turns into 0.
        const int32_t wait = int32_t(kcp.Check(now) - now);
        bool readable = false;
        NetIO::Wait(udp, NetIO::kInvalidSocket, NetIO::kInvalidSocket, std::max(0, wait), &readable, nullptr, nullptr);
        long n;
        // Drains every waiting datagram without blocking; datagrams from any address but the
        // server's are dropped.
        while ((n = NetIO::ReceiveFrom(udp, datagram, sizeof datagram, &from)) >= 0) {
            if (from == server)
                kcp.Input(datagram, n);
        }
        const int r = kcp.Recv(answer, sizeof answer);
        answered = r == 1 && answer[0] == 1;
        if (r == 0)
            break; // the server ended the session
    }
    // Taken before the close handshake, so closing does not count toward the rate.
    const double elapsed = double(NowUs() - start) / 1e6;

    // Close as the agent's cleaner does, so the far side lets go of the session (bounded wait).
    kcp.Close();
    const uint64_t closeUntil = OSThread::Milliseconds() + 2000;
    // Runs KCP until its close completes or 2000 ms pass, whichever comes first.
    while (!kcp.Finished() && OSThread::Milliseconds() < closeUntil) {
        kcp.Update(uint32_t(OSThread::Milliseconds()));
        bool readable = false;
        NetIO::Wait(udp, NetIO::kInvalidSocket, NetIO::kInvalidSocket, 10, &readable, nullptr, nullptr);
        long n;
        while ((n = NetIO::ReceiveFrom(udp, datagram, sizeof datagram, &from)) >= 0) {
            if (from == server)
                kcp.Input(datagram, n);
        }
    }
    NetIO::Close(udp);
    if (seconds)
        *seconds = elapsed;
    // 0 when the sink's answer did not come within the 120 s limit or the server ended the session
    // first.
    return answered ? double(bytes) / elapsed : 0;
}

}  // namespace bench
