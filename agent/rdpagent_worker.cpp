// The agent's worker thread: accepting, the session pump and the session states.
#include "rdpagent.h"

#include "agenttrace.h"
#include "kcp.h"
#include "rdpcleaner.h"
#include "socketstream.h"

namespace {
// The session's diagnostic lines (the close handshake's) are traces, as the accept line.
void TraceLine(const char *line)
{
    AgentTrace::Write("%s", line);
}
}  // namespace

void RDPagent::Entry()
{
    workerStart_ = Now();
    lastSecond_ = lastFive_ = workerStart_;
    previous_.time = workerStart_;
    if (ResolveServer()) {
        while (running_) {
            const uint64_t now = Now();
            if (!kcp_) {
                if (stopRequested_)
                    OSThread::Sleep(10);
                else
                    AcceptConnection(now);
            } else if (!bridge_->IsClosed()) {
                PumpRound();
            }
            const uint64_t after = Now();
            if (after - lastSecond_ >= 1000) {
                lastSecond_ = after;
                EverySecond();
            }
            if (after - lastFive_ >= 5000) {
                lastFive_ = after;
                EveryFiveSeconds(after);
            }
            ActOnState(after);
        }
    }

    CloseSession(SessionBridge::End::Stopped, Now());
    NetIO::Close(listenSocket_);
    listenSocket_ = NetIO::kInvalidSocket;
    exited_ = true;

    // Let go of the engine last: when the agent already let go, this frees it.
    std::shared_ptr<RDPagent> self;
    {
        OSMutexLocker locker(aliveLock_);
        self.swap(keepAlive_);
    }
}

bool RDPagent::ResolveServer()
{
    while (running_) {
        uint32_t ip = 0;
        if (NetIO::Resolve(url_.host.c_str(), &ip)) {
            server_.ip = ip;
            serverIp_ = ip;
            return true;
        }
        // A pause between attempts, so an unknown host does not keep the resolver busy.
        for (int i = 0; i < 100 && running_; ++i)
            OSThread::Sleep(10);
    }
    return false;
}

void RDPagent::AcceptConnection(uint64_t now)
{
    NetIO::Address peer;
    const NetIO::Socket s = NetIO::Accept(listenSocket_, &peer);
    if (s == NetIO::kInvalidSocket) {
        OSThread::Sleep(10);
        return;
    }
    NetIO::SetNonBlocking(s);
    NetIO::SetNoDelay(s);
    const uint32_t conv = uint32_t(now);
    conv_ = conv;
    AgentTrace::Write("RDPProxy accept connect=%s:%d, connid:%u.", NetIO::IpText(peer.ip).c_str(), int(peer.port),
                      conv);

    if (!CreateSession(s, now)) {
        NetIO::Close(s);
        return;
    }
    sessionStart_ = now;
    tcpReadable_ = false;
    if (!greeting_.empty()) {
        const auto *g = reinterpret_cast<const uint8_t *>(greeting_.data());
        if (kcp_->Send(g, int(greeting_.size())) < 0)
            bridge_->Close(SessionBridge::End::KcpSendFailed, now);
    }
}

bool RDPagent::CreateSession(NetIO::Socket tcp, uint64_t now)
{
    const NetIO::Socket udp = NetIO::UdpSocket();
    if (udp == NetIO::kInvalidSocket)
        return false;
    NetIO::SetNonBlocking(udp);

    // The output function may outlive the agent (inside the cleaner): it holds what it needs.
    std::shared_ptr<RDPByteCounters> bytes = bytes_;
    const NetIO::Address server = server_;
    kcp_.reset(new Kcp(conv_.load(), [bytes, server, udp](const uint8_t *data, int len) {
        if (NetIO::SendTo(udp, data, size_t(len), server) >= 0) {
            bytes->udpSent += uint64_t(len);
            bytes->udpPayloadSent += uint64_t(len - Kcp::kOverhead);
        }
    }));
    kcp_->SetLog(&TraceLine);
    kcp_->SetWindowSize(256, 256);
    kcp_->SetNoDelay(1, 10, 10, 1);
    kcp_->SetMinRto(10);
    kcp_->Update(uint32_t(now));
    udp_ = udp;
    sendLimit_ = 256;
    selectInterval_ = 10;

    tcp_.reset(new SocketStream(tcp));
    SessionBridge::Options options;
    options.chunkSize = chunkSize_;
    options.sendLimit = sendLimit_;
    options.silenceMs = timeoutMs_;  // no datagram from the server for this long ends the session
    // A client that ends its sending side still reads the server's answer: the session ends when
    // both directions did (or on the idle and silence time-outs).
    options.halfClose = true;
    bridge_.reset(new SessionBridge(*kcp_, *tcp_, *bytes_, scratch_, options, now));
    return true;
}

void RDPagent::PumpRound()
{
    const bool udpOnly = kcp_->WaitSnd() >= kWaitOnUdpOnly;
    const NetIO::Socket tcpRead = (!udpOnly && bridge_->WantsTcpRead()) ? tcp_->Socket() : NetIO::kInvalidSocket;
    const NetIO::Socket tcpWrite = bridge_->WantsTcpWrite() ? tcp_->Socket() : NetIO::kInvalidSocket;
    bool udpReady = false, tcpReady = false, tcpWritable = false;
    // The wait ends no later than KCP's next flush: a session whose acknowledgements all came in
    // early would otherwise sleep the whole interval past the moment its next window is due, and
    // the flushes would drift to 13-15 ms apart instead of 10.
    int timeout = selectInterval_;
    const int32_t untilFlush = int32_t(kcp_->NextFlushTime() - uint32_t(Now()));
    if (untilFlush < timeout)
        timeout = untilFlush > 0 ? int(untilFlush) : 0;
    NetIO::Wait(udp_, tcpRead, tcpWrite, timeout, &udpReady, &tcpReady, &tcpWritable);
    // Waiting on UDP alone, the agent still tries TCP: the bridge reads only below the send limit.
    tcpReadable_ = udpOnly || tcpReady;

    const uint64_t arrival = Now();
    uint8_t datagram[2048];
    NetIO::Address from;
    long n;
    while ((n = NetIO::ReceiveFrom(udp_, datagram, sizeof datagram, &from)) >= 0) {
        if (from != server_)
            continue;  // only the tunnel server speaks in this session
        bytes_->udpReceived += uint64_t(n);
        bridge_->NoteDatagram(arrival);
        kcp_->Input(datagram, n);
    }
    kcp_->Update(uint32_t(Now()));
    // A segment the server skipped often enough goes again now: waiting for the next flush would
    // hold the whole window behind it for up to an interval (new data still waits for the flush).
    kcp_->ResendSkipped();
}

void RDPagent::ActOnState(uint64_t now)
{
    if (!bridge_)
        return;
    if (stopRequested_)
        bridge_->Close(SessionBridge::End::Stopped, now);
    bridge_->Pump(now, tcpReadable_);
    if (bridge_->IsClosed())
        ReleaseSession(now);
}

void RDPagent::CloseSession(SessionBridge::End why, uint64_t now)
{
    if (!bridge_)
        return;
    bridge_->Close(why, now);
    ReleaseSession(now);
}

void RDPagent::ReleaseSession(uint64_t now)
{
    RDPGlobalCounters::Instance().CountEnd(bridge_->Ended(), kcp_->PeerClosed());
    bytes_->acked += kcp_->TotalAckedBytes();
    bridge_.reset();
    tcp_.reset();
    // The KCP session lives on in the cleaner until its close handshake is done.
    RDPCleaner::Instance().Add(std::move(kcp_), udp_, server_, clock_, now);
    udp_ = NetIO::kInvalidSocket;
}

void RDPagent::EverySecond()
{
    if (!kcp_)
        return;
    OSMutexLocker locker(callbackLock_);
    if (speedCallBack_)
        speedCallBack_(speedUser_, kcp_->MeanAckedPerSecond(), kcp_->MeanReceivedPerSecond());
}

void RDPagent::EveryFiveSeconds(uint64_t now)
{
    if (!bridge_ || bridge_->IsClosed())
        return;
    RDPGlobalCounters &g = RDPGlobalCounters::Instance();
    const SessionBridge::Idle idle = bridge_->CheckIdle(now, timeoutMs_);
    if (idle.reading)
        ++g.tcpReadIdleChecks;
    if (idle.writing)
        ++g.tcpWriteIdleChecks;
    if (idle.reading && idle.writing) {
        bridge_->Close(SessionBridge::End::TcpIdle, now);
        return;
    }
    AdaptFlow(now);
    bridge_->SetSendLimit(sendLimit_);
    bridge_->SetChunkSize(chunkSize_);
    RunInfo(StatisticsLine(now).c_str());

    previous_.time = now;
    previous_.tcpRead = bytes_->tcpRead;
    previous_.tcpWritten = bytes_->tcpWritten;
    previous_.udpReceived = bytes_->udpReceived;
    previous_.udpSent = bytes_->udpSent;
    previous_.udpPayloadSent = bytes_->udpPayloadSent;
    previous_.acked = bytes_->acked + kcp_->TotalAckedBytes();
}
