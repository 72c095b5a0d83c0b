#include "tunnelserver.h"

#include "kcp.h"
#include "socketstream.h"

#include <cstdio>
#include <optional>

namespace {
constexpr int kReadChunk = 64 * 1024;
constexpr int kMaxWaiting = 256;  // segments queued in KCP before the target is not read further

uint64_t KeyOf(const NetIO::Address &a)
{
    return uint64_t(a.ip) << 16 | a.port;
}

void PrintLine(const char *line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}
}  // namespace

// Members in construction order: the bridge refers to the KCP session and the target stream.
struct TunnelServer::Session {
    NetIO::Address peer;
    std::unique_ptr<Kcp> kcp;
    std::unique_ptr<SocketStream> tcp;
    std::unique_ptr<SessionBridge> bridge;
    std::optional<SessionLinger> linger;  // once the bridge closed
    bool tcpReadable = false;
    bool inputSeen = false;  // datagrams arrived since the last flush
};

TunnelServer::TunnelServer(const TunnelServerOptions &options) : options_(options)
{
    if (!options_.clock)
        options_.clock = TunnelClock::System();
    buffer_.resize(size_t(Kcp::kMaxMessage));
}

TunnelServer::~TunnelServer()
{
    Stop();
    sessions.clear();  // closes the target connections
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

TunnelServer::Session *TunnelServer::Open(uint32_t conv, const NetIO::Address &peer, uint64_t now)
{
    if (int(sessions.size()) >= options_.maxSessions)
        return nullptr;
    auto s = std::make_unique<Session>();
    s->peer = peer;
    const NetIO::Socket udp = udp_;
    s->kcp.reset(new Kcp(conv, [udp, peer](const uint8_t *data, int len) {
        NetIO::SendTo(udp, data, size_t(len), peer);
    }));
    if (options_.verbose)
        s->kcp->SetLog(&PrintLine);
    s->kcp->SetWindowSize(options_.window, options_.window);
    s->kcp->SetNoDelay(1, options_.interval, 10, 1);
    s->kcp->SetMinRto(10);
    s->kcp->Update(uint32_t(now));

    NetIO::Socket target = NetIO::TcpSocket();
    const bool connected = target != NetIO::kInvalidSocket && NetIO::Connect(target, options_.target, 3000);
    if (connected) {
        NetIO::SetNonBlocking(target);
        NetIO::SetNoDelay(target);
    } else {
        NetIO::Close(target);
        target = NetIO::kInvalidSocket;
    }
    s->tcp.reset(new SocketStream(target));

    SessionBridge::Options o;
    o.chunkSize = kReadChunk;
    o.sendLimit = kMaxWaiting;
    o.silenceMs = options_.idleTimeoutMs;
    o.halfClose = true;         // the target's end of stream closes only the way back
    o.readWhileWriting = true;  // an echoing target must not lock the session
    s->bridge.reset(new SessionBridge(*s->kcp, *s->tcp, bytes_, buffer_, o, now));
    if (!connected) {
        // Nothing to forward to: close at once, so the agent ends its session instead of waiting.
        std::fprintf(stderr, "TunnelServer::Open cannot reach %s:%u for conversation %u\n",
                     NetIO::IpText(options_.target.ip).c_str(), unsigned(options_.target.port), conv);
        s->bridge->Close(SessionBridge::End::Unreachable, now);
    }
    if (options_.verbose)
        std::printf("session %u from %s:%u\n", conv, NetIO::IpText(peer.ip).c_str(), unsigned(peer.port));
    ++opened_;
    Session *raw = s.get();
    sessions.emplace(Key(conv, KeyOf(peer)), std::move(s));
    sessions_ = int(sessions.size());
    return raw;
}

void TunnelServer::ReadDatagrams(uint64_t now)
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
        s->bridge->NoteDatagram(now);
        s->kcp->Input(datagram, n);
        s->inputSeen = true;
    }
}

void TunnelServer::Serve(Session &s, uint64_t now)
{
    s.bridge->Pump(now, s.tcpReadable);
    Kcp &kcp = *s.kcp;
    kcp.Update(uint32_t(now));
    // The server answers at once instead of at its next interval: acknowledgements go back
    // without delay (the agent's round-trip estimate and its retransmissions profit) and bytes
    // from the target leave as soon as they were read.
    if (s.bridge->TakeSent() || s.inputSeen) {
        kcp.Flush();
        s.inputSeen = false;
    }
}

bool TunnelServer::Expired(Session &s, uint64_t now) const
{
    const SessionBridge &b = *s.bridge;
    if (!b.IsClosed())
        return false;  // an open session ends through its bridge (silence included)
    if (b.Ended() == SessionBridge::End::PeerSilent)
        return true;   // nobody is left to finish a close handshake with
    if (!s.linger)
        s.linger.emplace(b.ClosedAt());
    return !s.linger->Keep(*s.kcp, now);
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
            // Not waited on for reading: try anyway; the bridge reads only below its send limit.
            s.tcpReadable = true;
            NetIO::WaitItem w;
            w.socket = s.tcp->Socket();
            w.wantRead = s.bridge->WantsTcpRead();
            w.wantWrite = s.bridge->WantsTcpWrite();
            if (w.socket == NetIO::kInvalidSocket || (!w.wantRead && !w.wantWrite))
                continue;
            items.push_back(w);
            order.push_back(&s);
        }
        NetIO::WaitMany(items.data(), items.size(), options_.interval);
        for (size_t i = 0; i < order.size(); ++i) {
            if (items[i + 1].wantRead)
                order[i]->tcpReadable = items[i + 1].readable;
        }

        const uint64_t now = options_.clock->Milliseconds();
        ReadDatagrams(now);
        for (auto it = sessions.begin(); it != sessions.end();) {
            Session &s = *it->second;
            Serve(s, now);
            if (Expired(s, now)) {
                if (options_.verbose)
                    std::printf("session %u ended\n", s.kcp->Conv());
                it = sessions.erase(it);
                ++ended_;
            } else {
                ++it;
            }
        }
        sessions_ = int(sessions.size());
    }
}
