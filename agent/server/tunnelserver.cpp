#include "tunnelserver.h"

#include "kcp.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int kReadChunk = 64 * 1024;
constexpr int kMaxWaiting = 256;  // segments queued in KCP before the target is not read further
constexpr uint32_t kCloseLingerMs = 5000;
constexpr uint32_t kAfterHandshakeMs = 1000;

uint64_t KeyOf(const NetIO::Address &a)
{
    return uint64_t(a.ip) << 16 | a.port;
}
}  // namespace

struct TunnelServer::Session {
    NetIO::Address peer;
    std::unique_ptr<Kcp> kcp;
    NetIO::Socket tcp = NetIO::kInvalidSocket;
    std::vector<uint8_t> pending;  // bytes for the target that it did not take yet
    size_t pendingOffset = 0;
    bool targetEof = false;        // the target closed its side
    bool streamEnded = false;      // the agent closed and everything before arrived
    bool tcpReadable = false;
    bool tcpWritable = false;
    uint32_t lastDatagram = 0;
    uint32_t closedAt = 0;
    uint32_t completeAt = 0;
    bool completeSeen = false;
    bool inputSeen = false;        // datagrams arrived since the last flush
};

TunnelServer::TunnelServer(const TunnelServerOptions &options) : options_(options)
{
    buffer_.resize(size_t(Kcp::kMaxMessage));
}

TunnelServer::~TunnelServer()
{
    Stop();
    for (auto &entry : sessions)
        NetIO::Close(entry.second->tcp);
    NetIO::Close(udp_);
}

bool TunnelServer::Open()
{
    NetIO::Startup();
    udp_ = NetIO::UdpSocket();
    if (udp_ == NetIO::kInvalidSocket)
        return false;
    NetIO::SetBuffers(udp_, options_.socketBuffer, options_.socketBuffer);
    if (!NetIO::Bind(udp_, options_.listen) || !NetIO::SetNonBlocking(udp_)) {
        NetIO::Close(udp_);
        udp_ = NetIO::kInvalidSocket;
        return false;
    }
    port_ = NetIO::LocalPort(udp_);
    running_ = true;
    return true;
}

bool TunnelServer::StartThread()
{
    threaded_ = OSThread::Start();
    return threaded_;
}

void TunnelServer::Stop()
{
    running_ = false;
    if (threaded_) {
        Join();
        threaded_ = false;
    }
}

TunnelServer::Session *TunnelServer::Open(uint32_t conv, const NetIO::Address &peer, uint32_t now)
{
    if (int(sessions.size()) >= options_.maxSessions)
        return nullptr;
    auto s = std::make_unique<Session>();
    s->peer = peer;
    s->lastDatagram = now;
    const NetIO::Socket udp = udp_;
    s->kcp.reset(new Kcp(conv, [udp, peer](const uint8_t *data, int len) {
        NetIO::SendTo(udp, data, size_t(len), peer);
    }));
    s->kcp->SetWindowSize(options_.window, options_.window);
    s->kcp->SetNoDelay(1, options_.interval, 10, 1);
    s->kcp->SetMinRto(10);
    s->kcp->Update(now);

    s->tcp = NetIO::TcpSocket();
    if (s->tcp == NetIO::kInvalidSocket || !NetIO::Connect(s->tcp, options_.target, 3000)) {
        // Nothing to forward to: close at once, so the agent ends its session instead of waiting.
        std::fprintf(stderr, "TunnelServer::Open cannot reach %s:%u for conversation %u\n",
                     NetIO::IpText(options_.target.ip).c_str(), unsigned(options_.target.port), conv);
        NetIO::Close(s->tcp);
        s->tcp = NetIO::kInvalidSocket;
        s->kcp->Close();
        s->closedAt = now;
    } else {
        NetIO::SetNonBlocking(s->tcp);
        NetIO::SetNoDelay(s->tcp);
    }
    if (options_.verbose)
        std::printf("session %u from %s:%u\n", conv, NetIO::IpText(peer.ip).c_str(), unsigned(peer.port));
    ++opened_;
    Session *raw = s.get();
    sessions.emplace(Key(conv, KeyOf(peer)), std::move(s));
    sessions_ = int(sessions.size());
    return raw;
}

void TunnelServer::ReadDatagrams(uint32_t now)
{
    uint8_t datagram[2048];
    NetIO::Address from;
    long n;
    while ((n = NetIO::ReceiveFrom(udp_, datagram, sizeof datagram, &from)) >= 0) {
        if (n < Kcp::kOverhead)
            continue;
        const uint32_t conv = uint32_t(datagram[0]) | uint32_t(datagram[1]) << 8
                              | uint32_t(datagram[2]) << 16 | uint32_t(datagram[3]) << 24;
        auto it = sessions.find(Key(conv, KeyOf(from)));
        Session *s = it == sessions.end() ? nullptr : it->second.get();
        if (!s) {
            // Only data opens a session; stray acknowledgements and close segments of a
            // session that is already gone are dropped.
            const uint8_t cmd = datagram[4];
            if (cmd != Kcp::CmdPush && cmd != Kcp::CmdControl)
                continue;
            s = Open(conv, from, now);
            if (!s)
                continue;
        }
        s->lastDatagram = now;
        s->kcp->Input(datagram, n);
        s->inputSeen = true;
    }
}

void TunnelServer::Serve(Session &s, uint32_t now)
{
    Kcp &kcp = *s.kcp;
    // KCP -> target
    while (!s.streamEnded) {
        if (s.pendingOffset < s.pending.size()) {
            if (s.tcp == NetIO::kInvalidSocket) {
                s.pending.clear();
                s.pendingOffset = 0;
                break;
            }
            const long w = NetIO::Write(s.tcp, s.pending.data() + s.pendingOffset,
                                        s.pending.size() - s.pendingOffset);
            if (w == NetIO::kError) {
                NetIO::Close(s.tcp);
                s.tcp = NetIO::kInvalidSocket;
                s.targetEof = true;
                continue;
            }
            if (w <= 0)
                break;
            s.pendingOffset += size_t(w);
            toTarget_ += uint64_t(w);
            if (s.pendingOffset < s.pending.size())
                break;
            s.pending.clear();
            s.pendingOffset = 0;
        }
        const int r = kcp.Recv(buffer_.data(), int(buffer_.size()));
        if (r == -1)
            break;
        if (r == -4) {
            ++controls_;
            continue;
        }
        if (r == 0 || r < -1) {
            // The agent closed (or sent what cannot be taken): answer the close handshake.
            s.streamEnded = true;
            if (!kcp.IsClosing()) {
                kcp.Close();
                s.closedAt = now;
            }
            break;
        }
        s.pending.assign(buffer_.begin(), buffer_.begin() + r);
        s.pendingOffset = 0;
    }
    // Everything the agent sent reached the target: the target's connection ends here too.
    if (s.streamEnded && s.pendingOffset >= s.pending.size() && s.tcp != NetIO::kInvalidSocket) {
        NetIO::Close(s.tcp);
        s.tcp = NetIO::kInvalidSocket;
    }

    // target -> KCP
    while (s.tcp != NetIO::kInvalidSocket && !s.targetEof && s.tcpReadable && !kcp.IsClosing()
           && kcp.WaitSnd() < kMaxWaiting) {
        const long n = NetIO::Read(s.tcp, buffer_.data(), kReadChunk);
        if (n == NetIO::kWouldBlock) {
            s.tcpReadable = false;
            break;
        }
        if (n <= 0) {
            s.targetEof = true;
            break;
        }
        fromTarget_ += uint64_t(n);
        kcp.Send(buffer_.data(), int(n));
        s.inputSeen = true;
    }
    // The target is done and the agent has everything: close from this side.
    if (s.targetEof && !kcp.IsClosing() && kcp.WaitSnd() == 0) {
        kcp.Close();
        s.closedAt = now;
    }
    kcp.Update(now);
    // The server answers at once instead of at its next interval: acknowledgements go back
    // without delay (the agent's round-trip estimate and its retransmissions profit) and bytes
    // from the target leave as soon as they were read.
    if (s.inputSeen) {
        kcp.Flush();
        s.inputSeen = false;
    }
    if (kcp.HandshakeComplete() && !s.completeSeen) {
        s.completeSeen = true;
        s.completeAt = now;
    }
}

bool TunnelServer::Expired(const Session &s, uint32_t now) const
{
    if (s.kcp->Finished())
        return true;
    if (s.completeSeen && now - s.completeAt > kAfterHandshakeMs)
        return true;
    if (s.kcp->IsClosing() && now - s.closedAt > kCloseLingerMs)
        return true;
    return now - s.lastDatagram > options_.idleTimeoutMs;
}

void TunnelServer::Run()
{
    std::vector<NetIO::WaitItem> items;
    std::vector<Session *> order;
    while (running_) {
        items.clear();
        order.clear();
        NetIO::WaitItem u;
        u.socket = udp_;
        u.wantRead = true;
        items.push_back(u);
        for (auto &entry : sessions) {
            Session &s = *entry.second;
            if (s.tcp == NetIO::kInvalidSocket)
                continue;
            NetIO::WaitItem w;
            w.socket = s.tcp;
            w.wantRead = !s.targetEof && !s.kcp->IsClosing() && s.kcp->WaitSnd() < kMaxWaiting;
            w.wantWrite = s.pendingOffset < s.pending.size();
            if (!w.wantRead && !w.wantWrite)
                continue;
            items.push_back(w);
            order.push_back(&s);
        }
        NetIO::WaitMany(items.data(), items.size(), options_.interval);
        for (size_t i = 0; i < order.size(); ++i) {
            order[i]->tcpReadable = items[i + 1].readable;
            order[i]->tcpWritable = items[i + 1].writable;
        }

        const uint32_t now = uint32_t(OSThread::Milliseconds());
        ReadDatagrams(now);
        for (auto it = sessions.begin(); it != sessions.end();) {
            Session &s = *it->second;
            Serve(s, now);
            if (Expired(s, now)) {
                if (options_.verbose)
                    std::printf("session %u ended\n", s.kcp->Conv());
                NetIO::Close(s.tcp);
                it = sessions.erase(it);
                ++ended_;
            } else {
                ++it;
            }
        }
        sessions_ = int(sessions.size());
    }
}
