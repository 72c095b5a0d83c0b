#include "rdpagent.h"

#include "kcp.h"
#include "socketstream.h"

#include <cstdio>
#include <cstring>

RDPGlobalCounters &RDPGlobalCounters::Instance()
{
    static RDPGlobalCounters *counters = new RDPGlobalCounters;  // outlives every agent
    return *counters;
}

void RDPGlobalCounters::CountEnd(SessionBridge::End why, bool peerClosed)
{
    using End = SessionBridge::End;
    switch (why) {
    case End::TcpReadError:
        ++tcpReadErrors;
        break;
    case End::TcpWriteError:
        ++tcpWriteErrors;
        break;
    case End::KcpStreamEnded:
        ++(peerClosed ? endsAfterPeerClose : endsWithoutPeerClose);
        break;
    case End::KcpSendFailed:
    case End::KcpReceiveFailed:
        ++kcpSendFailures;
        break;
    case End::PeerSilent:
        ++udpSilenceCloses;
        break;
    case End::TcpIdle:
        ++tcpIdleCloses;
        break;
    case End::None:
    case End::TcpFinished:
    case End::Stopped:
    case End::Unreachable:
        break;
    }
    ++sessionsClosed;
}

RDPagent::RDPagent(const char *serverUrl, int timeoutSeconds, const char *greeting, int greetingLength,
                   std::shared_ptr<const TunnelClock> clock)
    : serverUrl_(serverUrl ? serverUrl : ""),
      timeoutMs_(uint32_t(timeoutSeconds) * 1000u),
      clock_(clock ? std::move(clock) : TunnelClock::System()),
      bytes_(std::make_shared<RDPByteCounters>())
{
    if (greeting && greetingLength > 0)
        greeting_.assign(greeting, size_t(greetingLength));
}

RDPagent::~RDPagent()
{
    NetIO::Close(listenSocket_);
    NetIO::Close(udp_);
}

void RDPagent::SetSpeedCallBack(SpeedCallBack fn, void *user)
{
    OSMutexLocker locker(callbackLock_);
    speedCallBack_ = fn;
    speedUser_ = user;
}

void RDPagent::SetRunInfoCallBack(RunInfoCallBack fn, void *user)
{
    OSMutexLocker locker(callbackLock_);
    runInfoCallBack_ = fn;
    runInfoUser_ = user;
}

void RDPagent::RunInfo(const char *line)
{
    OSMutexLocker locker(callbackLock_);
    if (runInfoCallBack_)
        runInfoCallBack_(runInfoUser_, line);
}

int RDPagent::OpenListenSocket()
{
    const NetIO::Socket s = NetIO::TcpSocket();
    if (s == NetIO::kInvalidSocket)
        return -1;
    // Accepted connections inherit these: no Nagle delay on an RTMP stream, and roomy buffers.
    if (!NetIO::SetNoDelay(s) || !NetIO::SetBuffers(s, 131072, 131072)) {
        NetIO::Close(s);
        return -4;
    }
    // Loopback only: the publisher runs on this computer, and nobody else on the network may take
    // the tunnel or write into the stream.
    bool bound = false;
    for (int i = 0; i < kListenPorts && !bound; ++i) {
        if (NetIO::BindLoopback(s, uint16_t(kFirstListenPort + i))) {
            listenPort_ = uint16_t(kFirstListenPort + i);
            bound = true;
        }
    }
    if (!bound) {
        NetIO::Close(s);
        return -6;
    }
    if (!NetIO::Listen(s, 1024) || !NetIO::SetNonBlocking(s)) {
        NetIO::Close(s);
        return -7;
    }
    listenSocket_ = s;
    return 0;
}

int RDPagent::Start()
{
    NetIO::Startup();
    if (!url_.Parse(serverUrl_.c_str())) {
        lastError_ = kBadUrl;
        return kBadUrl;
    }
    server_.port = url_.PortNumber();
    // The local URL must fit whole: a key cut off at the end would only be turned down by the
    // server, and nothing would say why. Every listening port has five digits.
    static_assert(kFirstListenPort >= 10000 && kFirstListenPort + kListenPorts - 1 <= 65535, "five-digit ports");
    const size_t localLength = url_.scheme.size() + std::strlen("://127.0.0.1:") + 5 + 1 + url_.rest.size();
    if (localLength >= sizeof listenUrl_) {
        lastError_ = kLocalUrlTooLong;
        return kLocalUrlTooLong;
    }
    listenFailure_ = OpenListenSocket();
    if (listenFailure_ != 0) {
        lastError_ = kNoListenSocket;
        return kNoListenSocket;
    }
    const int written = std::snprintf(listenUrl_, sizeof listenUrl_, "%s://127.0.0.1:%d/%s", url_.scheme.c_str(),
                                      int(listenPort_), url_.rest.c_str());
    if (written < 0 || size_t(written) >= sizeof listenUrl_) {
        NetIO::Close(listenSocket_);
        listenSocket_ = NetIO::kInvalidSocket;
        listenUrl_[0] = '\0';
        lastError_ = kLocalUrlTooLong;
        return kLocalUrlTooLong;
    }

    running_ = true;
    lastError_ = kStarted;
    {
        OSMutexLocker locker(aliveLock_);
        keepAlive_ = shared_from_this();
    }
    if (!OSThread::Start()) {
        running_ = false;
        {
            OSMutexLocker locker(aliveLock_);
            keepAlive_.reset();
        }
        NetIO::Close(listenSocket_);
        listenSocket_ = NetIO::kInvalidSocket;
        listenUrl_[0] = '\0';
        lastError_ = kNotStarted;
        return kNotStarted;
    }
    ++RDPGlobalCounters::Instance().agentsStarted;
    return kStarted;
}

void RDPagent::Stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    RDPGlobalCounters &g = RDPGlobalCounters::Instance();
    ++g.stopsEntered;

    // The worker closes the session on its next pass.
    stopRequested_ = true;
    if (running_) {
        // Give the worker a moment to close the session, so the server hears the close request.
        OSThread::Sleep(100);
    }
    running_ = false;
    if (OSThread::Started()) {
        // The worker owns the listening socket while it runs and closes it on its way out.
        for (int i = 0; i < 50 && !exited_; ++i)
            OSThread::Sleep(10);
        if (exited_) {
            ++g.stopsAfterExit;
            Join();
        } else {
            Detach();  // it still holds the engine and frees it when it leaves its loop
        }
    } else {
        NetIO::Close(listenSocket_);
        listenSocket_ = NetIO::kInvalidSocket;
    }
    RunInfo(DestroyLine().c_str());
}

std::string RDPagent::CumulativeText() const
{
    const RDPGlobalCounters &g = RDPGlobalCounters::Instance();
    char text[768];
    std::snprintf(text, sizeof text,
                  "TCPRBt:%u;TCPWBts:%u;UDPRBts:%u;UDPWBts:%u;UDPRBts:%u;News:%u;Frees:%u,%u;"
                  "Err:%u,%u,%u,%u,%u,%u;ErrTimeout:%u,%u;TCPTimeOut:%u,%u;SIP:%s:%s;",
                  unsigned(bytes_->tcpRead.load()), unsigned(bytes_->tcpWritten.load()),
                  unsigned(bytes_->udpReceived.load()), unsigned(bytes_->udpSent.load()),
                  unsigned(bytes_->udpPayloadSent.load()), g.agentsStarted.load(), g.stopsEntered.load(),
                  g.stopsAfterExit.load(), g.tcpReadErrors.load(), g.tcpWriteErrors.load(),
                  g.endsWithoutPeerClose.load(), g.kcpSendFailures.load(), g.endsAfterPeerClose.load(),
                  g.sessionsClosed.load(), g.tcpIdleCloses.load(), g.udpSilenceCloses.load(),
                  g.tcpReadIdleChecks.load(), g.tcpWriteIdleChecks.load(), NetIO::IpText(serverIp_.load()).c_str(),
                  url_.port.c_str());
    return text;
}

std::string RDPagent::DestroyLine() const
{
    char head[128];
    std::snprintf(head, sizeof head, "Destroy=Ver:%s;Conv:%u;", kVersion, conv_.load());
    return head + CumulativeText();
}
