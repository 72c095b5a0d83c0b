/*
 * Implements the KCP engine: Send and SendControl cut bytes into segments in sndQueue_, and Flush
 * moves them into sndBuf_ within the send, remote and congestion windows, then packs
 * acknowledgements, probes, close segments and due data into datagrams of at most mtu_ bytes for
 * the output function. Input parses datagrams. It releases acknowledged segments from sndBuf_,
 * samples the RTT and counts skips for fast resend. It also orders incoming data in rcvBuf_ until
 * contiguous runs move to rcvQueue_ for Recv. Nothing leaves before the first Update, because
 * Flush and ResendSkipped return while updated_ is false. The close flags are set by Close and
 * Input, announced by Flush and checked by Queue and Recv.
 */
#include "kcp.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Raised by the constructor, lowered by the destructor and read by LiveCount; atomic, so objects
// created and destroyed on different threads keep the count exact.
std::atomic<int> g_liveKcp{0};

// Both bits collect in probe_. Flush turns kAskSend into an 83 and kAskTell into an 84, then
// clears probe_.
constexpr uint32_t kAskSend = 1;  // probe flag: ask the peer for its window
constexpr uint32_t kAskTell = 2;  // probe flag: tell the peer our window

// Sequence numbers and times wrap at 2^32; compare them through the signed difference.
inline int32_t Diff(uint32_t later, uint32_t earlier) { return int32_t(later - earlier); }

// Little-endian, as the header layout requires: 0x01020304 is appended as 04 03 02 01.
inline void Put32(std::vector<uint8_t> &b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 24));
}

// Inverse of Put32; the caller must make sure four bytes are readable at p.
inline uint32_t Get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Every other setting comes from the member initializers. An empty output is allowed, because Emit
// checks it.
Kcp::Kcp(uint32_t conv, OutputFn output) : conv_(conv), output_(std::move(output))
{
    ++g_liveKcp;
}

Kcp::~Kcp()
{
    --g_liveKcp;
}

int Kcp::LiveCount()
{
    return g_liveKcp.load();
}

int Kcp::Send(const uint8_t *data, int len)
{
    return Queue(data, len, CmdPush);
}

int Kcp::SendControl(const uint8_t *data, int len)
{
    return Queue(data, len, CmdControl);
}

// Example with the default mss_ of 1376: the last push segment holds 1000 bytes, and len is 3000.
// Room is 376, so 376 bytes top it up. The remaining 2624 bytes become two segments of 1376 and
// 1248 bytes. frg is always 0, so each segment stands alone at the receiver.
int Kcp::Queue(const uint8_t *data, int len, uint8_t cmd)
{
    // Once this side told the peer where its stream ends (its own close, or the answer to the
    // peer's), nothing more can be delivered: refuse rather than take bytes that would be lost.
    if (len < 0 || (len > 0 && !data) || closed_ || endAnnounced_)
        return -1;
    // An empty push queues nothing and still succeeds.
    if (len == 0 && cmd == CmdPush)
        return 0;

    // Stream mode: top up the last queued push segment first, so small writes share segments.
    int topUp = 0;
    // A control message is never topped up, and a push never tops up a control segment, so the two
    // kinds never share bytes.
    if (cmd == CmdPush && !sndQueue_.empty() && sndQueue_.back().cmd == CmdPush) {
        const int room = mss_ - int(sndQueue_.back().data.size());
        topUp = std::max(0, std::min(room, len));
    }
    const int rest = len - topUp;
    // Ceiling division: 2624 bytes at 1376 per segment need 2 segments.
    const int count = rest == 0 ? 0 : (rest + mss_ - 1) / mss_;
    // Checked before anything is copied, so a refused call leaves the queue as it was. Only the
    // new segments count, not the topped-up bytes.
    if (count >= kMaxSendSegments)
        return -2;

    if (topUp > 0) {
        auto &tail = sndQueue_.back().data;
        tail.insert(tail.end(), data, data + topUp);
    }
    int offset = topUp;
    // The extra condition queues one empty segment for a zero-length control message, for which
    // count is 0.
    for (int i = 0; i < count || (cmd != CmdPush && len == 0 && i == 0); ++i) {
        const int size = std::min(mss_, len - offset);
        Segment seg;
        seg.cmd = cmd;
        seg.frg = 0;
        seg.data.assign(data + offset, data + offset + size);
        sndQueue_.push_back(std::move(seg));
        offset += size;
    }
    return 0;
}

// Only a segment whose frg is 0 ends a message. A message with frg n is complete only when n+1
// segments are queued, and its length is the sum of their sizes.
int Kcp::PeekSize() const
{
    if (rcvQueue_.empty())
        return -1;
    const Segment &front = rcvQueue_.front();
    if (front.frg == 0)
        return int(front.data.size());
    if (rcvQueue_.size() < size_t(front.frg) + 1)
        return -1;
    int length = 0;
    for (const Segment &seg : rcvQueue_) {
        length += int(seg.data.size());
        if (seg.frg == 0)
            break;
    }
    return length;
}

int Kcp::Recv(uint8_t *buffer, int len)
{
    if (rcvQueue_.empty()) {
        // End of stream only when the peer closed and every segment before its close arrived.
        if (peerClosed_ && Diff(rcvNxt_, peerEndSn_) >= 0)
            return 0;
        return -1;
    }
    // Judged before anything is popped, so that the check after popping can see the queue drop
    // below the window.
    const bool recover = rcvQueue_.size() >= rcvWnd_;

    int result;
    // A control message is discarded at the front. Data queued behind it needs another call.
    if (rcvQueue_.front().cmd == CmdControl) {
        rcvQueue_.pop_front();
        ++counters_.commands;
        result = -4;
    } else {
        const int peek = PeekSize();
        if (peek < 0)
            return -1;
        // Nothing is popped on -3, so a call with a larger buffer can still take the message.
        if (peek > len || peek > kMaxMessage)
            return -3;
        int copied = 0;
        while (!rcvQueue_.empty()) {
            Segment seg = std::move(rcvQueue_.front());
            rcvQueue_.pop_front();
            // Skipped for empty payloads, whose data() may be null.
            if (!seg.data.empty())
                std::memcpy(buffer + copied, seg.data.data(), seg.data.size());
            copied += int(seg.data.size());
            if (seg.frg == 0)
                break;
        }
        // Feeds the receive rate sample that Sample closes each second.
        receivedThisSecond_ += uint32_t(copied);
        result = copied;
    }

    // Popping freed queue room, so in-order segments held in rcvBuf_ can now follow.
    MoveReadyToQueue();
    if (recover && rcvQueue_.size() < rcvWnd_)
        probe_ |= kAskTell;  // the window reopened: tell the peer without waiting for data
    return result;
}

// Moves only the contiguous run starting at rcvNxt_, and stops at rcvWnd_ queued segments.
// Example: rcvNxt_ is 5 and rcvBuf_ holds 5, 6, 8. Then 5 and 6 move, rcvNxt_ becomes 7 and 8
// waits.
void Kcp::MoveReadyToQueue()
{
    while (!rcvBuf_.empty() && rcvBuf_.front().sn == rcvNxt_ && rcvQueue_.size() < rcvWnd_) {
        rcvQueue_.push_back(std::move(rcvBuf_.front()));
        rcvBuf_.pop_front();
        ++rcvNxt_;
    }
}

// sndBuf_ is ordered by sn, so its front is the oldest unacknowledged segment. Must run after each
// removal so that the range checks in ParseAck and ParseFastAck see the current sndUna_.
void Kcp::ShrinkBuffer()
{
    sndUna_ = sndBuf_.empty() ? sndNxt_ : sndBuf_.front().sn;
}

// Example: a first sample of 100 gives srtt 100 and rttval 50, so the RTO is 100+200=300. A next
// sample of 60 gives delta 40, rttval (150+40)/4=47 and srtt (700+60)/8=95, so the RTO is
// 95+188=283. The result is then bounded to rxMinRto_..kMaxRto.
void Kcp::UpdateAck(int32_t rtt)
{
    // An echoed time stamp is the peer's word: a sample longer than the largest RTO says nothing more
    // about the path, and bounding it keeps the sums below in range and the estimate able to recover.
    const int64_t sample = std::clamp<int64_t>(rtt, 0, kMaxRto);
    if (rxSrtt_ == 0) {
        rxSrtt_ = int32_t(sample);
        rxRttval_ = int32_t(sample / 2);
    } else {
        const int64_t delta = sample > rxSrtt_ ? sample - rxSrtt_ : rxSrtt_ - sample;
        rxRttval_ = int32_t((3 * int64_t(rxRttval_) + delta) / 4);
        // The floor of 1 keeps a measured srtt from returning to 0, which would send the next
        // sample back into the first-sample branch.
        rxSrtt_ = int32_t(std::max<int64_t>(1, (7 * int64_t(rxSrtt_) + sample) / 8));
    }
    const int64_t rto = int64_t(rxSrtt_) + std::max<int64_t>(1, 4 * int64_t(rxRttval_));
    rxRto_ = uint32_t(std::clamp<int64_t>(rto, rxMinRto_, kMaxRto));
}

// sndBuf_ is ordered by sn, so the search stops at the first larger sn. An sn that is no longer
// held changes nothing.
void Kcp::ParseAck(uint32_t sn)
{
    if (Diff(sn, sndUna_) < 0 || Diff(sn, sndNxt_) >= 0)
        return;
    for (auto it = sndBuf_.begin(); it != sndBuf_.end(); ++it) {
        if (it->sn == sn) {
            ackedThisSecond_ += uint32_t(it->data.size());
            totalAcked_ += it->data.size();
            sndBuf_.erase(it);
            break;
        }
        if (Diff(sn, it->sn) < 0)
            break;
    }
}

// una means every sn below it arrived. Example: una 10 releases segments 7, 8 and 9 from the
// front, and leaves 10.
void Kcp::ParseUna(uint32_t una)
{
    while (!sndBuf_.empty() && Diff(una, sndBuf_.front().sn) > 0) {
        ackedThisSecond_ += uint32_t(sndBuf_.front().data.size());
        totalAcked_ += sndBuf_.front().data.size();
        ++counters_.acksFromUna;
        sndBuf_.pop_front();
    }
}

void Kcp::ParseFastAck(uint32_t sn, uint32_t ts)
{
    // Every acknowledgement counts once for each segment it skipped, however many acknowledgements
    // share its datagram: a peer that packs a whole window's acknowledgements into a few
    // datagrams (as every flush does) must still trigger the fast resend.
    if (Diff(sn, sndUna_) < 0 || Diff(sn, sndNxt_) >= 0)
        return;
    for (Segment &seg : sndBuf_) {
        if (Diff(sn, seg.sn) < 0)
            break;
        // Only segments sent before the acknowledged one count as skipped.
        if (sn != seg.sn && Diff(ts, seg.ts) >= 0) {
            ++seg.fastack;
            // Lets ResendSkipped act before the next flush; Flush clears the flag, because it
            // resends such segments itself.
            if (fastresend_ > 0 && seg.fastack >= uint32_t(fastresend_))
                fastResendDue_ = true;
        }
    }
}

// Accepts sn in [rcvNxt_, rcvNxt_+rcvWnd_) and keeps rcvBuf_ sorted and free of repeats. The
// search runs backwards, because data mostly arrives in order. Example: rcvBuf_ holds 5, 6, 9 and
// sn is 7, so 7 is inserted before 9.
void Kcp::ParseData(Segment &&seg)
{
    const uint32_t sn = seg.sn;
    if (Diff(sn, rcvNxt_ + rcvWnd_) >= 0 || Diff(sn, rcvNxt_) < 0) {
        ++counters_.dataDuplicate;
        return;
    }
    auto it = rcvBuf_.end();
    bool repeat = false;
    while (it != rcvBuf_.begin()) {
        auto prev = std::prev(it);
        if (prev->sn == sn) {
            repeat = true;
            break;
        }
        if (Diff(sn, prev->sn) > 0)
            break;
        it = prev;
    }
    if (repeat) {
        ++counters_.dataDuplicate;
    } else {
        rcvBuf_.insert(it, std::move(seg));
        ++counters_.dataReceived;
    }
    MoveReadyToQueue();
}

// peerEndSn_ is overwritten by every 85, even after the handshake. Recv compares it with rcvNxt_
// to report end of stream.
void Kcp::OnClose(uint32_t endSn)
{
    peerEndSn_ = endSn;
    if (handshakeDone_)
        return;
    const bool first = !peerClosed_;
    peerClosed_ = true;
    if (closed_) {
        handshakeDone_ = true;
        Log("send 85, recv 85\n");
    } else if (first) {
        char line[64];
        std::snprintf(line, sizeof line, "only recv 85, kcp close first : %d\n", int(closed_));
        Log(line);
    }
}

void Kcp::Log(const char *line) const
{
    if (log_)
        log_(line);
}

// An 86 completes the handshake if it was not complete yet. An 86 after completion means the peer
// also saw it complete, so nothing more is owed.
void Kcp::OnCloseAck()
{
    if (handshakeDone_)
        finished_ = true;
    else
        handshakeDone_ = true;
}

// Only sets the flag. Segments already queued still go out, and the 85 of the next flush counts
// them in its end sequence number.
void Kcp::Close()
{
    closed_ = true;
}

// A datagram may hold several segments. An error returns at once, and segments parsed before it
// stay applied.
int Kcp::Input(const uint8_t *data, long size)
{
    if (!data || size < kOverhead)
        return -1;
    const uint32_t prevUna = sndUna_;

    while (size >= kOverhead) {
        Segment seg;
        seg.conv = Get32(data);
        seg.cmd = data[4];
        seg.frg = data[5];
        seg.wnd = uint16_t(data[6] | data[7] << 8);
        seg.ts = Get32(data + 8);
        seg.sn = Get32(data + 12);
        seg.una = Get32(data + 16);
        const uint32_t len = Get32(data + 20);
        data += kOverhead;
        size -= kOverhead;

        if (seg.conv != conv_)
            return -1;
        // The payload length is checked against the bytes actually left in the datagram before
        // anything is copied.
        if (uint64_t(size) < len)
            return -2;
        if (seg.cmd < CmdPush || seg.cmd > CmdControl)
            return -3;

        // Only an ACK of a segment that was sent and not yet acknowledged may give an RTT sample;
        // judged before this segment's una moves the window.
        const bool inFlight = Diff(seg.sn, sndUna_) >= 0 && Diff(seg.sn, sndNxt_) < 0;
        // Every segment, whatever its command, updates the remote window and releases segments
        // through una.
        rmtWnd_ = seg.wnd;
        ParseUna(seg.una);
        ShrinkBuffer();

        switch (seg.cmd) {
        case CmdAck:
            ++counters_.acksReceived;
            // A sample is only taken when the echoed time is not ahead of the clock, so the
            // measured RTT is never negative.
            if (inFlight && Diff(current_, seg.ts) >= 0)
                UpdateAck(Diff(current_, seg.ts));
            ParseAck(seg.sn);
            ShrinkBuffer();
            ParseFastAck(seg.sn, seg.ts);
            break;
        case CmdPush:
        case CmdControl:
            // Anything below the window end is acknowledged, including already delivered
            // duplicates, so that the peer stops resending them. Data beyond the window is dropped
            // without an acknowledgement.
            if (Diff(seg.sn, rcvNxt_ + rcvWnd_) < 0) {
                ackList_.emplace_back(seg.sn, seg.ts);
                if (Diff(seg.sn, rcvNxt_) >= 0) {
                    seg.data.assign(data, data + len);
                    ParseData(std::move(seg));
                } else {
                    ++counters_.dataDuplicate;
                }
            }
            break;
        case CmdWindowAsk:
            probe_ |= kAskTell;
            break;
        case CmdWindowTell:
            break;
        case CmdClose:
            OnClose(seg.sn);
            break;
        case CmdCloseAck:
            OnCloseAck();
            break;
        }
        data += len;
        size -= long(len);
    }

    // Grows only when una advanced during this datagram: by one segment per datagram in slow
    // start. In avoidance, incr_ gains mss²/incr_+mss/16. Example: mss 1376, cwnd 4, incr 5504
    // gains 344+86 and becomes 5934. That is still below 5*1376=6880, so cwnd stays 4.
    if (Diff(sndUna_, prevUna) > 0 && cwnd_ < rmtWnd_) {
        const uint32_t mss = uint32_t(mss_);
        if (cwnd_ < ssthresh_) {
            ++cwnd_;
            incr_ += mss;
        } else {
            if (incr_ < mss)
                incr_ = mss;
            incr_ += (mss * mss) / incr_ + mss / 16;
            if ((cwnd_ + 1) * mss <= incr_)
                cwnd_ = (incr_ + mss - 1) / mss;
        }
        if (cwnd_ > rmtWnd_) {
            cwnd_ = rmtWnd_;
            incr_ = rmtWnd_ * mss;
        }
    }
    return 0;
}

// The free receive slots advertised in wnd; 0 once rcvQueue_ holds rcvWnd_ segments, which makes
// the peer start probing.
int Kcp::WindowUnused() const
{
    return rcvQueue_.size() < rcvWnd_ ? int(rcvWnd_ - rcvQueue_.size()) : 0;
}

// Counters are updated even without an output function. Clearing lets the caller keep filling the
// same buffer.
void Kcp::Emit(std::vector<uint8_t> &buffer)
{
    if (buffer.empty())
        return;
    ++counters_.outputCalls;
    counters_.outputBytes += buffer.size();
    if (output_)
        output_(buffer.data(), int(buffer.size()));
    buffer.clear();
}

// The field order matches the header layout and the offsets Input reads. len is taken from the
// payload size.
void Kcp::AppendHeader(std::vector<uint8_t> &b, const Segment &seg) const
{
    Put32(b, seg.conv);
    b.push_back(seg.cmd);
    b.push_back(seg.frg);
    b.push_back(uint8_t(seg.wnd));
    b.push_back(uint8_t(seg.wnd >> 8));
    Put32(b, seg.ts);
    Put32(b, seg.sn);
    Put32(b, seg.una);
    Put32(b, uint32_t(seg.data.size()));
}

// A segment already transmitted more than fastlimit_ times is left to its timeout. The resend also
// pushes the segment's timeout one rto ahead.
bool Kcp::TakeFastResend(Segment &seg)
{
    if (fastresend_ <= 0 || seg.fastack < uint32_t(fastresend_))
        return false;
    if (int(seg.xmit) > fastlimit_ && fastlimit_ > 0)
        return false;
    ++seg.xmit;
    seg.fastack = 0;
    seg.resendts = current_ + seg.rto;
    ++counters_.fastResends;
    return true;
}

// Example: 20 segments in flight with resend 2 give ssthresh 10 and cwnd 12. A small flight still
// keeps ssthresh at kDefaultSsthresh.
void Kcp::EnterFastRecovery()
{
    const uint32_t inflight = sndNxt_ - sndUna_;
    ssthresh_ = std::max<uint32_t>(inflight / 2, kDefaultSsthresh);
    cwnd_ = ssthresh_ + uint32_t(fastresend_);
    incr_ = cwnd_ * uint32_t(mss_);
}

// Each transmission carries the current time, window and una. The buffer is emitted first when
// this segment would push it past mtu_, so no datagram exceeds it.
void Kcp::AppendSegment(std::vector<uint8_t> &buffer, Segment &seg)
{
    seg.ts = current_;
    seg.wnd = uint16_t(std::min(WindowUnused(), 0xffff));
    seg.una = rcvNxt_;
    if (buffer.size() + kOverhead + seg.data.size() > size_t(mtu_))
        Emit(buffer);
    AppendHeader(buffer, seg);
    buffer.insert(buffer.end(), seg.data.begin(), seg.data.end());
    if (seg.xmit >= deadLink_)
        dead_ = true;
}

int Kcp::ResendSkipped()
{
    if (!updated_ || !fastResendDue_)
        return 0;
    // Cleared before the scan, so a segment that is held back by fastlimit_ does not trigger
    // another scan on the next call.
    fastResendDue_ = false;
    std::vector<uint8_t> buffer;
    buffer.reserve(size_t(mtu_) * 2);
    int resent = 0;
    for (Segment &seg : sndBuf_) {
        if (!TakeFastResend(seg))
            continue;
        AppendSegment(buffer, seg);
        ++resent;
    }
    Emit(buffer);
    if (resent > 0)
        EnterFastRecovery();
    return resent;
}

// Order: acknowledgements, probes, close segment, new data moved into the window, then first
// sends, timeouts and fast resends.
void Kcp::Flush()
{
    if (!updated_)
        return;
    ++counters_.flushes;
    fastResendDue_ = false;

    std::vector<uint8_t> buffer;
    buffer.reserve(size_t(mtu_) * 2);
    auto room = [&](size_t more) {
        if (buffer.size() + more > size_t(mtu_))
            Emit(buffer);
    };

    Segment ctl;
    ctl.conv = conv_;
    ctl.cmd = CmdAck;
    ctl.wnd = uint16_t(std::min(WindowUnused(), 0xffff));
    ctl.una = rcvNxt_;

    for (const auto &ack : ackList_) {
        room(kOverhead);
        ctl.sn = ack.first;
        ctl.ts = ack.second;
        AppendHeader(buffer, ctl);
        ++counters_.acksSent;
    }
    ackList_.clear();

    // A closed remote window is probed after 7 s, then at growing distances.
    if (rmtWnd_ == 0) {
        if (probeWait_ == 0) {
            probeWait_ = kProbeWait;
            tsProbe_ = current_ + probeWait_;
        } else if (Diff(current_, tsProbe_) >= 0) {
            probeWait_ = std::min(kProbeLimit, std::max(probeWait_, kProbeWait) + probeWait_ / 2);
            tsProbe_ = current_ + probeWait_;
            probe_ |= kAskSend;
        }
    } else {
        tsProbe_ = 0;
        probeWait_ = 0;
    }
    ctl.sn = 0;
    ctl.ts = 0;
    if (probe_ & kAskSend) {
        ctl.cmd = CmdWindowAsk;
        room(kOverhead);
        AppendHeader(buffer, ctl);
        ++counters_.probesSent;
    }
    if (probe_ & kAskTell) {
        ctl.cmd = CmdWindowTell;
        room(kOverhead);
        AppendHeader(buffer, ctl);
        ++counters_.probesSent;
    }
    probe_ = 0;

    // Close handshake: 85 until both sides closed, 86 once complete. The 85 carries the sequence
    // number after the last segment this side will ever send, so the peer can tell when the
    // stream before the close has been received completely.
    if (handshakeDone_ || closed_ || (peerClosed_ && answerCloseAtOnce_)) {
        ctl.cmd = handshakeDone_ ? CmdCloseAck : CmdClose;
        ctl.ts = current_;
        // Queue refuses bytes once endAnnounced_ is set, and moving a segment into sndBuf_ raises
        // sndNxt_ by one as the queue shrinks by one, so this sum stays the same from one 85 to
        // the next.
        ctl.sn = sndNxt_ + uint32_t(sndQueue_.size());
        room(kOverhead);
        AppendHeader(buffer, ctl);
        ++counters_.closeSent;
        endAnnounced_ = true;
    }

    uint32_t cwnd = std::min(sndWnd_, rmtWnd_);
    if (!nocwnd_)
        cwnd = std::min(cwnd_, cwnd);

    // Example: sndUna_ 10 and cwnd 4 let segments up to sn 13 into sndBuf_. With a remote window
    // of 0, none move until a probe answer reopens it.
    while (Diff(sndNxt_, sndUna_ + cwnd) < 0 && !sndQueue_.empty()) {
        Segment seg = std::move(sndQueue_.front());
        sndQueue_.pop_front();
        seg.conv = conv_;
        seg.wnd = ctl.wnd;
        seg.ts = current_;
        seg.sn = sndNxt_++;
        seg.una = rcvNxt_;
        seg.resendts = current_;
        seg.rto = rxRto_;
        seg.fastack = 0;
        seg.xmit = 0;
        sndBuf_.push_back(std::move(seg));
    }

    // With nodelay 0, the first timeout gets rto/8 extra: at rxRto_ 300 it falls at current+337.
    const uint32_t rtomin = nodelay_ == 0 ? (rxRto_ >> 3) : 0;
    bool lost = false, change = false;

    for (Segment &seg : sndBuf_) {
        bool needsend = false;
        if (seg.xmit == 0) {
            needsend = true;
            ++seg.xmit;
            seg.rto = rxRto_;
            seg.resendts = current_ + seg.rto + rtomin;
            ++counters_.pushSent;
        } else if (Diff(current_, seg.resendts) >= 0) {
            needsend = true;
            ++seg.xmit;
            ++counters_.timeoutResends;
            if (nodelay_ == 0) {
                // Example at rto 300: nodelay 0 adds at least 300, giving 600 or more; nodelay 1
                // adds half of its own rto, giving 450; nodelay 2 or more adds half of rxRto_.
                seg.rto += std::max(seg.rto, rxRto_);
            } else {
                const uint32_t step = nodelay_ < 2 ? seg.rto : rxRto_;
                seg.rto += step / 2;
            }
            seg.resendts = current_ + seg.rto;
            lost = true;
        } else if (TakeFastResend(seg)) {
            needsend = true;
            change = true;
        }
        if (needsend)
            AppendSegment(buffer, seg);
    }
    Emit(buffer);

    if (change)
        EnterFastRecovery();
    if (lost) {
        // A timeout halves the window that this flush used, and restarts growth from one segment.
        ssthresh_ = std::max<uint32_t>(cwnd / 2, kDefaultSsthresh);
        cwnd_ = 1;
        incr_ = uint32_t(mss_);
    }
    if (cwnd_ < 1) {
        cwnd_ = 1;
        incr_ = uint32_t(mss_);
    }
}

// The first call only sets the origin. A sample closes once more than 1000 ms have passed and the
// next is timed from that call, so a gap between updates makes one entry, not several.
void Kcp::Sample(uint32_t current)
{
    if (!sampleStarted_) {
        sampleStarted_ = true;
        lastSample_ = current;
        return;
    }
    if (Diff(current, lastSample_) > 1000) {
        ackedHistory_[historyIndex_] = ackedThisSecond_;
        receivedHistory_[historyIndex_] = receivedThisSecond_;
        historyIndex_ = (historyIndex_ + 1) % kHistory;
        ackedThisSecond_ = 0;
        receivedThisSecond_ = 0;
        lastSample_ = current;
    }
}

// All kHistory entries count, including ones never filled, so the first seconds read low.
double Kcp::MeanAckedPerSecond() const
{
    double sum = 0;
    for (uint32_t v : ackedHistory_)
        sum += v;
    return sum / kHistory;
}

double Kcp::MeanReceivedPerSecond() const
{
    double sum = 0;
    for (uint32_t v : receivedHistory_)
        sum += v;
    return sum / kHistory;
}

void Kcp::Update(uint32_t current)
{
    current_ = current;
    Sample(current);
    if (!updated_) {
        updated_ = true;
        tsFlush_ = current;
    }
    int32_t slap = Diff(current, tsFlush_);
    // A jump of 10 s or more either way restarts the schedule at the current time.
    if (slap >= 10000 || slap < -10000) {
        tsFlush_ = current;
        slap = 0;
    }
    // Example with interval 100: at tsFlush 1000 and current 1050 the next flush is set to 1100.
    // If the clock is late, at 1250 against 1100, it moves to 1350 and missed ticks are skipped.
    if (slap >= 0) {
        tsFlush_ += interval_;
        if (Diff(current, tsFlush_) >= 0)
            tsFlush_ = current + interval_;
        Flush();
    }
}

// Returns current when a flush or a resend is already due. Otherwise it returns the earliest next
// flush or resend time, at most one interval ahead.
uint32_t Kcp::Check(uint32_t current) const
{
    if (!updated_)
        return current;
    uint32_t tsFlush = tsFlush_;
    if (Diff(current, tsFlush) >= 10000 || Diff(current, tsFlush) < -10000)
        tsFlush = current;
    if (Diff(current, tsFlush) >= 0)
        return current;
    int32_t next = Diff(tsFlush, current);
    for (const Segment &seg : sndBuf_) {
        const int32_t d = Diff(seg.resendts, current);
        if (d <= 0)
            return current;
        next = std::min(next, d);
    }
    next = std::min<int32_t>(next, int32_t(interval_));
    return current + uint32_t(next);
}

// mss follows the MTU. Segments already cut keep their size.
int Kcp::SetMtu(int mtu)
{
    if (mtu < 50 || mtu < kOverhead)
        return -1;
    mtu_ = mtu;
    mss_ = mtu - kOverhead;
    return 0;
}

// Zero or negative values leave that window unchanged.
void Kcp::SetWindowSize(int sndWnd, int rcvWnd)
{
    if (sndWnd > 0)
        sndWnd_ = uint32_t(sndWnd);
    if (rcvWnd > 0)
        rcvWnd_ = uint32_t(rcvWnd);
}

void Kcp::SetNoDelay(int nodelay, int interval, int resend, int nc)
{
    if (nodelay >= 0) {
        nodelay_ = nodelay;
        // Only the floor changes. rxRto_ takes it at the next RTT sample.
        rxMinRto_ = nodelay ? 10 : kDefaultMinRto;
    }
    if (interval >= 0)
        interval_ = uint32_t(std::clamp(interval, 10, 5000));
    if (resend >= 0)
        fastresend_ = resend;
    if (nc >= 0)
        nocwnd_ = nc != 0;
}

// No bounds are applied. Like SetNoDelay, it takes effect at the next RTT sample.
void Kcp::SetMinRto(uint32_t minRto)
{
    rxMinRto_ = minRto;
}
