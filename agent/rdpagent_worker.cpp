// The agent's worker thread: accepting, the session pump and the session states.
#include "rdpagent.h"

#include "kcp.h"
#include "rdpcleaner.h"

#include <cstdio>

namespace {
uint64_t Now()
{
    return OSThread::Milliseconds();
}
}  // namespace

void RDPagent::Entry()
{
    workerStart_ = Now();
    lastSecond_ = lastFive_ = workerStart_;
    previous_.time = workerStart_;
    readBuffer_.resize(size_t(kMaxChunk) + 2);
    recvBuffer_.resize(size_t(kRecvBuffer));

    if (ResolveServer()) {
        while (running_) {
            const uint64_t now = Now();
            if (!kcp_) {
                if (stopRequested_)
                    OSThread::Sleep(10);
                else
                    AcceptConnection(now);
            } else if (now - lastUdpReceive_ > timeoutMs_) {
                ++RDPGlobalCounters::Instance().errTimeout[1];
                state_ = 4;
            } else {
                PumpRound(now);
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

    CloseSession(Now());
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
    std::printf("RDPProxy accept connect=%s:%d, connid:%u.\r\n", NetIO::IpText(peer.ip).c_str(),
                int(peer.port), conv);
    std::fflush(stdout);

    tcp_ = s;
    if (!CreateSession(now)) {
        NetIO::Close(tcp_);
        tcp_ = NetIO::kInvalidSocket;
        return;
    }
    sessionStart_ = now;
    lastTcpRead_ = lastTcpWrite_ = lastUdpReceive_ = now;
    tcpEof_ = false;
    tcpReadable_ = tcpWritable_ = false;
    pending_.clear();
    pendingOffset_ = 0;
    state_ = 1;
    if (!greeting_.empty()) {
        const auto *g = reinterpret_cast<const uint8_t *>(greeting_.data());
        if (kcp_->Send(g, int(greeting_.size())) < 0) {
            ++RDPGlobalCounters::Instance().err[3];
            state_ = 4;
        }
    }
}

bool RDPagent::CreateSession(uint64_t now)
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
    kcp_->SetWindowSize(256, 256);
    kcp_->SetNoDelay(1, 10, 10, 1);
    kcp_->SetMinRto(10);
    kcp_->Update(uint32_t(now));
    udp_ = udp;
    sendLimit_ = 256;
    selectInterval_ = 10;
    return true;
}

void RDPagent::PumpRound(uint64_t now)
{
    const bool udpOnly = kcp_->WaitSnd() >= kWaitOnUdpOnly;
    const int state = state_;
    const NetIO::Socket tcpRead = (udpOnly || tcpEof_ || state == 0) ? NetIO::kInvalidSocket : tcp_;
    const NetIO::Socket tcpWrite = state == 0 ? tcp_ : NetIO::kInvalidSocket;
    bool udpReady = false, tcpReady = false, tcpWritable = false;
    // The wait ends no later than KCP's next flush: a session whose acknowledgements all came in
    // early would otherwise sleep the whole interval past the moment its next window is due, and
    // the flushes would drift to 13-15 ms apart instead of 10.
    int timeout = selectInterval_;
    const int32_t untilFlush = int32_t(kcp_->NextFlushTime() - uint32_t(Now()));
    if (untilFlush < timeout)
        timeout = untilFlush > 0 ? int(untilFlush) : 0;
    NetIO::Wait(udp_, tcpRead, tcpWrite, timeout, &udpReady, &tcpReady, &tcpWritable);
    tcpReadable_ = !tcpEof_ && (udpOnly || tcpReady);
    tcpWritable_ = tcpWritable;

    const uint64_t arrival = Now();
    uint8_t datagram[2048];
    NetIO::Address from;
    long n;
    while ((n = NetIO::ReceiveFrom(udp_, datagram, sizeof datagram, &from)) >= 0) {
        if (from != server_)
            continue;  // only the tunnel server speaks in this session
        bytes_->udpReceived += uint64_t(n);
        lastUdpReceive_ = arrival;
        kcp_->Input(datagram, n);
    }
    kcp_->Update(uint32_t(Now()));
    (void)now;
}

void RDPagent::ActOnState(uint64_t now)
{
    if (!kcp_)
        return;
    if (stopRequested_)
        state_ = 4;
    // Each pass handles the current state and moves on as the state table says; a state that has
    // to wait for the sockets ends the pass.
    for (int step = 0; step < 4 && kcp_; ++step) {
        switch (state_.load()) {
        case 4:
            CloseSession(now);
            return;
        case 0:
            if (!WriteTcp(now))
                return;
            break;
        case 1:
            if (!ReadTcp(now))
                return;
            state_ = 3;
            break;
        case 3:
            ReadKcp(now);
            if (kcp_ && tcpEof_ && state_ == 1 && kcp_->WaitSnd() == 0) {
                // The client finished sending and the server has everything: end the session.
                CloseSession(now);
            }
            return;
        default:
            return;
        }
    }
}

bool RDPagent::ReadTcp(uint64_t now)
{
    RDPGlobalCounters &g = RDPGlobalCounters::Instance();
    while (kcp_->WaitSnd() < sendLimit_ && tcpReadable_ && !tcpEof_) {
        const long n = NetIO::Read(tcp_, readBuffer_.data(), size_t(chunkSize_));
        if (n == NetIO::kWouldBlock) {
            tcpReadable_ = false;
            break;
        }
        if (n == 0) {
            tcpEof_ = true;
            break;
        }
        if (n < 0) {
            ++g.err[0];
            CloseSession(now);
            return false;
        }
        bytes_->tcpRead += uint64_t(n);
        lastTcpRead_ = now;
        if (kcp_->Send(readBuffer_.data(), int(n)) < 0) {
            ++g.err[3];
            CloseSession(now);
            return false;
        }
    }
    return true;
}

bool RDPagent::ReadKcp(uint64_t now)
{
    RDPGlobalCounters &g = RDPGlobalCounters::Instance();
    for (;;) {
        const int r = kcp_->Recv(recvBuffer_.data(), kRecvBuffer);
        if (r == -1 || r == -4) {
            state_ = 1;
            return true;
        }
        if (r == 0) {
            ++g.err[kcp_->PeerClosed() ? 4 : 2];
            CloseSession(now);
            return false;
        }
        if (r < 0) {
            ++g.err[3];
            CloseSession(now);
            return false;
        }
        const long w = NetIO::Write(tcp_, recvBuffer_.data(), size_t(r));
        if (w == NetIO::kError) {
            ++g.err[1];
            CloseSession(now);
            return false;
        }
        const long written = w > 0 ? w : 0;
        if (written > 0) {
            bytes_->tcpWritten += uint64_t(written);
            lastTcpWrite_ = now;
        }
        if (written == r)
            continue;
        pending_.assign(recvBuffer_.begin() + written, recvBuffer_.begin() + r);
        pendingOffset_ = 0;
        state_ = 0;
        return true;
    }
}

bool RDPagent::WriteTcp(uint64_t now)
{
    const long w = NetIO::Write(tcp_, pending_.data() + pendingOffset_, pending_.size() - pendingOffset_);
    if (w == NetIO::kError) {
        ++RDPGlobalCounters::Instance().err[1];
        CloseSession(now);
        return false;
    }
    if (w <= 0)
        return false;  // nothing accepted: wait for the socket
    pendingOffset_ += size_t(w);
    bytes_->tcpWritten += uint64_t(w);
    lastTcpWrite_ = now;
    if (pendingOffset_ < pending_.size())
        return false;
    pending_.clear();
    pendingOffset_ = 0;
    state_ = 1;
    return true;
}

void RDPagent::CloseSession(uint64_t now)
{
    if (kcp_) {
        kcp_->Close();
        bytes_->acked += kcp_->TotalAckedBytes();
        RDPCleaner::Instance().Add(std::move(kcp_), udp_, server_, uint32_t(now));
        udp_ = NetIO::kInvalidSocket;
        ++RDPGlobalCounters::Instance().err[5];
    }
    NetIO::Close(tcp_);
    tcp_ = NetIO::kInvalidSocket;
    state_ = 4;
    pending_.clear();
    pendingOffset_ = 0;
    tcpEof_ = false;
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
    if (!kcp_)
        return;
    RDPGlobalCounters &g = RDPGlobalCounters::Instance();
    const bool readIdle = now - lastTcpRead_ > timeoutMs_;
    const bool writeIdle = now - lastTcpWrite_ > timeoutMs_;
    if (readIdle)
        ++g.tcpTimeout[0];
    if (writeIdle)
        ++g.tcpTimeout[1];
    if (readIdle && writeIdle) {
        ++g.errTimeout[0];
        state_ = 4;
        return;
    }
    AdaptFlow(now);
    RunInfo(StatisticsLine(now).c_str());

    previous_.time = now;
    previous_.tcpRead = bytes_->tcpRead;
    previous_.tcpWritten = bytes_->tcpWritten;
    previous_.udpReceived = bytes_->udpReceived;
    previous_.udpSent = bytes_->udpSent;
    previous_.udpPayloadSent = bytes_->udpPayloadSent;
    previous_.acked = bytes_->acked + kcp_->TotalAckedBytes();
}
