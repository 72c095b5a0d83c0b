/*
 * Connects a KCP session to a byte stream. Each call to Pump runs a small state machine: ReadTcp
 * moves stream bytes into KCP Send until sendLimit segments are waiting; ReadKcp writes received
 * messages to the stream; WriteTcp finishes a message the stream accepted only in part. Close
 * records why and when, then closes both sides. Settle handles the stream's end once KCP has
 * nothing left waiting. SessionLinger, given a closed bridge's KCP session, decides how long it is
 * kept so the close handshake can finish. The scratch buffer and counters are passed in by
 * reference, so several bridges may share them.
 */
#include "sessionbridge.h"

#include "kcp.h"
#include "netio.h"

#include <algorithm>

BridgeStream::~BridgeStream() = default;

SessionBridge::SessionBridge(Kcp &kcp, BridgeStream &tcp, BridgeCounters &counters, std::vector<uint8_t> &scratch,
                             const Options &options, uint64_t now)
    : kcp_(kcp),
      tcp_(tcp),
      counters_(counters),
      scratch_(scratch),
      options_(options),
      lastTcpRead_(now),
      lastTcpWrite_(now),
      lastDatagram_(now)
{
    SetChunkSize(options.chunkSize);
}

void SessionBridge::SetChunkSize(int bytes)
{
    // The chunk size is at least 1. The scratch buffer must also hold kMaxMessage, because ReadKcp
    // receives into it; it only ever grows.
    options_.chunkSize = std::max(1, bytes);
    const size_t need = size_t(std::max(options_.chunkSize, Kcp::kMaxMessage));
    if (scratch_.size() < need)
        scratch_.resize(need);
}

bool SessionBridge::WantsTcpRead() const
{
    // Reading stops once KCP holds sendLimit or more waiting segments, which holds the stream back
    // while the peer lags.
    if (state_ == State::Closed || tcpEof_ || kcp_.WaitSnd() >= options_.sendLimit)
        return false;
    return state_ != State::WriteTcp || options_.readWhileWriting;
}

SessionBridge::Idle SessionBridge::CheckIdle(uint64_t now, uint32_t limitMs) const
{
    Idle idle;
    // A side is idle only after strictly more than limitMs without a successful transfer; exactly
    // limitMs does not count.
    idle.reading = now - lastTcpRead_ > limitMs;
    idle.writing = now - lastTcpWrite_ > limitMs;
    return idle;
}

bool SessionBridge::TakeSent()
{
    // Reports whether ReadTcp handed data to KCP since the last call, and clears the flag.
    const bool sent = sent_;
    sent_ = false;
    return sent;
}

SessionBridge::State SessionBridge::Pump(uint64_t now, bool tcpReadable)
{
    if (state_ == State::Closed)
        return state_;
    // silenceMs 0 turns the check off. Example: silenceMs 30000 with the last datagram at 1000
    // closes the bridge at 31001 but not at 31000.
    if (options_.silenceMs > 0 && now - lastDatagram_ > options_.silenceMs) {
        Close(End::PeerSilent, now);
        return state_;
    }
    tcpReadable_ = tcpReadable && !tcpEof_;
    // Each pass handles the current state and moves on as the state table says; a state that
    // has to wait for the stream ends the pass. Four steps cover WriteTcp -> ReadTcp -> ReadKcp.
    for (int step = 0; step < 4; ++step) {
        switch (state_) {
        case State::Closed:
            return state_;
        case State::WriteTcp:
            if (!WriteTcp(now)) {
                // While a message waits to be written, the stream is still read when allowed, so
                // the other direction keeps moving.
                if (state_ == State::WriteTcp && options_.readWhileWriting)
                    ReadTcp(now);
                Settle(now);
                return state_;
            }
            break;
        case State::ReadTcp:
            // ReadTcp returns false only after it has closed the bridge.
            if (!ReadTcp(now))
                return state_;
            state_ = State::ReadKcp;
            break;
        case State::ReadKcp:
            ReadKcp(now);
            Settle(now);
            return state_;
        }
    }
    Settle(now);
    return state_;
}

bool SessionBridge::ReadTcp(uint64_t now)
{
    while (kcp_.WaitSnd() < options_.sendLimit && tcpReadable_ && !tcpEof_) {
        const long n = tcp_.Read(scratch_.data(), size_t(options_.chunkSize));
        if (n == NetIO::kWouldBlock) {
            // Would-block marks the stream unreadable for the rest of this pass; the next Pump's
            // argument sets it again.
            tcpReadable_ = false;
            break;
        }
        if (n == 0) {
            tcpEof_ = true;
            break;
        }
        if (n < 0) {
            Close(End::TcpReadError, now);
            return false;
        }
        counters_.tcpRead += uint64_t(n);
        lastTcpRead_ = now;
        if (kcp_.Send(scratch_.data(), int(n)) < 0) {
            Close(End::KcpSendFailed, now);
            return false;
        }
        sent_ = true;
    }
    return true;
}

void SessionBridge::ReadKcp(uint64_t now)
{
    for (;;) {
        // The results are handled as: -1 means nothing to receive, -4 a control message, 0 the
        // peer's end of stream, and any other negative value a failure.
        const int r = kcp_.Recv(scratch_.data(), Kcp::kMaxMessage);
        if (r == -1) {
            state_ = State::ReadTcp;
            return;
        }
        if (r == -4) {
            // A control message of the peer: counted by KCP and here, then back to reading TCP.
            ++counters_.controls;
            state_ = State::ReadTcp;
            return;
        }
        if (r == 0) {
            Close(End::KcpStreamEnded, now);
            return;
        }
        if (r < 0) {
            Close(End::KcpReceiveFailed, now);
            return;
        }
        const long w = tcp_.Write(scratch_.data(), size_t(r));
        if (w == NetIO::kError) {
            Close(End::TcpWriteError, now);
            return;
        }
        // A write that would block counts as zero bytes accepted rather than as an error.
        const long written = w > 0 ? w : 0;
        if (written > 0) {
            counters_.tcpWritten += uint64_t(written);
            lastTcpWrite_ = now;
        }
        if (written == r)
            continue;
        // The rest is copied out because the scratch buffer is reused by the next read. Example: a
        // 1000-byte message with 600 bytes accepted leaves 400 bytes pending and the state
        // WriteTcp.
        pending_.assign(scratch_.begin() + written, scratch_.begin() + r);
        pendingOffset_ = 0;
        state_ = State::WriteTcp;
        return;
    }
}

bool SessionBridge::WriteTcp(uint64_t now)
{
    // Resumes at pendingOffset_, so repeated partial writes together send each byte once.
    const long w = tcp_.Write(pending_.data() + pendingOffset_, pending_.size() - pendingOffset_);
    if (w == NetIO::kError) {
        Close(End::TcpWriteError, now);
        return false;
    }
    if (w <= 0)
        return false;  // nothing accepted: wait for the stream
    pendingOffset_ += size_t(w);
    counters_.tcpWritten += uint64_t(w);
    lastTcpWrite_ = now;
    if (pendingOffset_ < pending_.size())
        return false;
    pending_.clear();
    pendingOffset_ = 0;
    state_ = State::ReadTcp;
    return true;
}

void SessionBridge::Settle(uint64_t now)
{
    // The TCP stream ended and the peer acknowledged everything read from it.
    if (state_ != State::ReadTcp || !tcpEof_ || kcp_.WaitSnd() != 0)
        return;
    // Without halfClose the whole bridge ends. With it, only KCP is closed, once, since IsClosing
    // guards against the repeats that come from Settle running on every pass.
    if (!options_.halfClose)
        Close(End::TcpFinished, now);
    else if (!kcp_.IsClosing())
        kcp_.Close();  // the peer learns where the stream ends; its data still comes in
}

void SessionBridge::Close(End why, uint64_t now)
{
    // Repeated calls keep the first reason and time.
    if (state_ == State::Closed)
        return;
    state_ = State::Closed;
    end_ = why;
    closedAt_ = now;
    kcp_.Close();
    tcp_.Close();
    pending_.clear();
    // Releases the memory of a large pending message, since a closed bridge never writes again.
    pending_.shrink_to_fit();
    pendingOffset_ = 0;
}

bool SessionLinger::Keep(const Kcp &kcp, uint64_t now)
{
    const auto age = [&] { return int64_t(now - since_); };
    // The session is kept while it is younger than kKeepMs and KCP is not finished. The first time
    // the handshake is complete, since_ restarts, so from then on the shorter kAfterHandshakeMs
    // limit runs from that moment.
    bool keep = age() < int64_t(kKeepMs) && !kcp.Finished();
    if (keep && kcp.HandshakeComplete()) {
        if (!completeSeen_) {
            completeSeen_ = true;
            since_ = now;
        }
        keep = age() < int64_t(kAfterHandshakeMs);
    }
    return keep;
}
