#pragma once
// The agent's KCP: an ARQ protocol over datagrams, without any I/O of its own.
//
// The owner passes the clock (milliseconds, 32-bit wrapping) to Update(), an output function
// that receives each finished datagram and, if it wants the close handshake's diagnostic lines,
// a log function (SetLog); the core never prints. Everything else is bytes in (Input) and bytes out
// (Recv, output function), so tests can drive two objects against each other on a virtual clock.
//
// Segment layout (24-byte header, little-endian, followed by `len` payload bytes):
//   u32 conv   conversation id, both sides use the same one
//   u8  cmd    81 push, 82 ack, 83 window probe, 84 window answer,
//              85 close request, 86 close acknowledgement, 87 control message (queued like 81)
//   u8  frg    fragments still to follow in this message (always 0 in stream mode)
//   u16 wnd    free receive window of the sender, in segments
//   u32 ts     send time of the segment (acks echo the acknowledged segment's ts)
//   u32 sn     sequence number (acks: the acknowledged sn; 85: the sender's end of stream)
//   u32 una    next sequence number the sender still expects
//   u32 len    payload length
//
// Differences from the published protocol that the tunnel server relies on: commands 85..87,
// stream mode on, 256-segment send limit, 360,114-byte receive limit, receive results 0/-1/-3/-4,
// RTO bounded by 10,000 ms with max(1, 4 x rttval) as variance term, and the creation values below.
//
// Loss recovery (the sender's own business; the peer only sees the timing): each acknowledgement
// counts as one skip for every earlier segment still unacknowledged, and a segment skipped
// `resend` times can go again between flushes (ResendSkipped) instead of holding the window until
// the next one. At the agent's settings this is what keeps bulk throughput up under loss.

#include "Udplane_export.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class UDPLANE_EXPORT Kcp
{
public:
    enum Command : uint8_t {
        CmdPush = 81,
        CmdAck = 82,
        CmdWindowAsk = 83,
        CmdWindowTell = 84,
        CmdClose = 85,
        CmdCloseAck = 86,
        CmdControl = 87,
    };

    static constexpr int kOverhead = 24;
    static constexpr int kDefaultMtu = 1400;
    static constexpr int kDefaultWindow = 32;
    static constexpr uint32_t kDefaultRto = 100;
    static constexpr uint32_t kDefaultMinRto = 80;
    static constexpr uint32_t kMaxRto = 10000;
    static constexpr uint32_t kDefaultInterval = 100;
    static constexpr uint32_t kDefaultSsthresh = 2;
    static constexpr uint32_t kDefaultDeadLink = 20;
    static constexpr uint32_t kProbeWait = 7000;
    static constexpr uint32_t kProbeLimit = 120000;
    static constexpr int kMaxSendSegments = 256;  ///< a send needing this many segments fails (-2)
    static constexpr int kMaxMessage = 360114;    ///< largest message Recv() hands out (else -3)
    static constexpr int kHistory = 5;            ///< entries of the per-second rate histories

    /// Receives one finished datagram (header + payload, at most MTU bytes).
    using OutputFn = std::function<void(const uint8_t *data, int len)>;
    /// Receives one diagnostic line (with its line end); the core itself never prints.
    using LogFn = std::function<void(const char *line)>;

    /// Bookkeeping for the statistics line; never reset during the object's life.
    struct Counters {
        uint64_t pushSent = 0;        ///< data segments sent for the first time
        uint64_t timeoutResends = 0;  ///< retransmissions after the RTO ran out
        uint64_t fastResends = 0;     ///< retransmissions after skipped acknowledgements
        uint64_t dataReceived = 0;    ///< data segments accepted into the receive buffer
        uint64_t dataDuplicate = 0;   ///< data segments already held or already delivered
        uint64_t acksSent = 0;
        uint64_t acksReceived = 0;
        uint64_t acksFromUna = 0;     ///< segments released by a peer's una field
        uint64_t outputCalls = 0;     ///< datagrams handed to the output function
        uint64_t outputBytes = 0;
        uint64_t probesSent = 0;      ///< window probes and window answers
        uint64_t closeSent = 0;       ///< 85 and 86 segments
        uint64_t flushes = 0;
        uint64_t commands = 0;        ///< control messages (87) reached and discarded by Recv()
    };

    Kcp(uint32_t conv, OutputFn output);
    Kcp(const Kcp &) = delete;
    Kcp &operator=(const Kcp &) = delete;
    ~Kcp();

    /// Queues bytes for sending. 0 on success; -1 bad length, closed, or this side's end of stream
    /// already sent to the peer (answering its close); -2 would need 256+ segments.
    int Send(const uint8_t *data, int len);
    /// Queues a control message (command 87) for the peer; same results as Send().
    int SendControl(const uint8_t *data, int len);
    /// Takes the next message: >0 its length; 0 end of stream (the peer closed and everything
    /// before its close arrived); -1 nothing ready; -3 message larger than len or 360,114;
    /// -4 a control message was reached and discarded.
    int Recv(uint8_t *buffer, int len);
    /// Length of the next message, -1 when none is complete.
    int PeekSize() const;

    /// Feeds one received datagram. 0 ok; -1 too short or another conversation; -2 truncated
    /// segment; -3 unknown command.
    int Input(const uint8_t *data, long size);
    /// Advances the clock (milliseconds) and flushes when the interval has passed.
    void Update(uint32_t current);
    /// Time at which Update() next has work to do.
    uint32_t Check(uint32_t current) const;
    /// Clock value at which Update() flushes next (valid once Update() ran).
    uint32_t NextFlushTime() const { return tsFlush_; }
    /// Sends pending acknowledgements, probes, close segments and due data now.
    void Flush();
    /// Retransmits now, instead of at the next flush, the segments the peer has skipped `resend`
    /// times (fast resend, SetNoDelay); the packets they held back then no longer wait a whole
    /// interval for it. Sends nothing else: new data still leaves on the update cadence, so the
    /// window still bounds what one interval sends. Uses the clock of the last Update(); call it
    /// after Input() and Update(). Returns the number of segments resent.
    int ResendSkipped();

    /// Datagram size from the next flush on; bytes already queued keep the segment size they were
    /// cut to, so set it before sending.
    int SetMtu(int mtu);
    void SetWindowSize(int sndWnd, int rcvWnd);
    /// nodelay: 0 off, 1 on (minimum RTO 10 ms, no back-off doubling); interval bounded to
    /// 10..5000 ms; resend: fast resend once this many acknowledgements of segments sent after a
    /// segment arrived without it (0 off); nc: 1 disables congestion control. Negative values
    /// leave a setting unchanged.
    void SetNoDelay(int nodelay, int interval, int resend, int nc);
    void SetMinRto(uint32_t minRto);
    void SetDeadLink(uint32_t count) { deadLink_ = count; }
    /// Where the close handshake's two lines go ("send 85, recv 85", "only recv 85, ..."); none
    /// by default.
    void SetLog(LogFn log) { log_ = std::move(log); }

    /// Segments waiting to be sent or acknowledged (send queue + send buffer).
    int WaitSnd() const { return int(sndQueue_.size() + sndBuf_.size()); }
    int SendQueueLength() const { return int(sndQueue_.size()); }
    int SendBufferLength() const { return int(sndBuf_.size()); }
    int RecvQueueLength() const { return int(rcvQueue_.size()); }
    int RecvBufferLength() const { return int(rcvBuf_.size()); }

    /// Sets this side's close flag: from now on flushes carry the close handshake.
    void Close();
    /// On (the default), a peer's close request is answered with this side's own at the next
    /// flush, which fixes where this side's stream ends. Off, this side answers only once it
    /// closes itself, so it can go on sending after the peer finished (a half-closed stream).
    void SetAnswerCloseAtOnce(bool atOnce) { answerCloseAtOnce_ = atOnce; }
    bool IsClosing() const { return closed_; }
    bool PeerClosed() const { return peerClosed_; }
    bool HandshakeComplete() const { return handshakeDone_; }
    /// True once the peer acknowledged a completed handshake; nothing more is owed to it.
    bool Finished() const { return finished_; }
    /// True once a segment was sent dead-link times without an acknowledgement.
    bool Dead() const { return dead_; }

    uint32_t Conv() const { return conv_; }
    int Mtu() const { return mtu_; }
    int Mss() const { return mss_; }
    int SendWindow() const { return int(sndWnd_); }
    int RecvWindow() const { return int(rcvWnd_); }
    int RemoteWindow() const { return int(rmtWnd_); }
    uint32_t Rto() const { return rxRto_; }
    uint32_t MinRto() const { return rxMinRto_; }
    uint32_t Interval() const { return interval_; }
    uint32_t Ssthresh() const { return ssthresh_; }
    uint32_t DeadLink() const { return deadLink_; }
    int Srtt() const { return rxSrtt_; }
    int RttVar() const { return rxRttval_; }
    const Counters &Stats() const { return counters_; }

    /// Mean of the last five one-second samples of bytes acknowledged by the peer.
    double MeanAckedPerSecond() const;
    /// Mean of the last five one-second samples of bytes handed out by Recv().
    double MeanReceivedPerSecond() const;
    const uint32_t *AckedHistory() const { return ackedHistory_; }
    const uint32_t *ReceivedHistory() const { return receivedHistory_; }
    uint64_t TotalAckedBytes() const { return totalAcked_; }

    /// Number of Kcp objects alive in the process (lets tests see that sessions were freed).
    static int LiveCount();

private:
    struct Segment {
        uint32_t conv = 0;
        uint8_t cmd = 0;
        uint8_t frg = 0;
        uint16_t wnd = 0;
        uint32_t ts = 0;
        uint32_t sn = 0;
        uint32_t una = 0;
        uint32_t resendts = 0;
        uint32_t rto = 0;
        uint32_t fastack = 0;
        uint32_t xmit = 0;
        std::vector<uint8_t> data;
    };

    int Queue(const uint8_t *data, int len, uint8_t cmd);
    void UpdateAck(int32_t rtt);
    void ShrinkBuffer();
    void ParseAck(uint32_t sn);
    void ParseUna(uint32_t una);
    void ParseFastAck(uint32_t sn, uint32_t ts);
    void ParseData(Segment &&seg);
    void MoveReadyToQueue();
    void OnClose(uint32_t endSn);
    void OnCloseAck();
    int WindowUnused() const;
    bool TakeFastResend(Segment &seg);
    void EnterFastRecovery();
    void AppendSegment(std::vector<uint8_t> &buffer, Segment &seg);
    void Emit(std::vector<uint8_t> &buffer);
    void AppendHeader(std::vector<uint8_t> &buffer, const Segment &seg) const;
    void Sample(uint32_t current);
    void Log(const char *line) const;

    uint32_t conv_;
    OutputFn output_;
    LogFn log_;
    int mtu_ = kDefaultMtu;
    int mss_ = kDefaultMtu - kOverhead;

    uint32_t sndUna_ = 0, sndNxt_ = 0, rcvNxt_ = 0;
    uint32_t ssthresh_ = kDefaultSsthresh;
    int32_t rxRttval_ = 0, rxSrtt_ = 0;
    uint32_t rxRto_ = kDefaultRto, rxMinRto_ = kDefaultMinRto;
    uint32_t sndWnd_ = kDefaultWindow, rcvWnd_ = kDefaultWindow, rmtWnd_ = kDefaultWindow;
    uint32_t cwnd_ = 0, incr_ = 0, probe_ = 0;
    uint32_t current_ = 0, interval_ = kDefaultInterval, tsFlush_ = kDefaultInterval;
    uint32_t tsProbe_ = 0, probeWait_ = 0, deadLink_ = kDefaultDeadLink;
    int nodelay_ = 0, fastresend_ = 0, fastlimit_ = 5;
    bool updated_ = false, nocwnd_ = false, dead_ = false;
    bool fastResendDue_ = false; ///< a segment reached the fast-resend count since the last flush

    std::deque<Segment> sndQueue_, rcvQueue_, sndBuf_, rcvBuf_;
    std::vector<std::pair<uint32_t, uint32_t>> ackList_;  // (sn, ts) still to acknowledge

    // close handshake
    bool closed_ = false, peerClosed_ = false, handshakeDone_ = false, finished_ = false;
    bool answerCloseAtOnce_ = true;
    bool endAnnounced_ = false;  ///< a close request (85) with this side's end went out: Send refuses
    uint32_t peerEndSn_ = 0;

    // one-second samples
    bool sampleStarted_ = false;
    uint32_t lastSample_ = 0;
    uint32_t ackedThisSecond_ = 0, receivedThisSecond_ = 0;
    uint32_t ackedHistory_[kHistory] = {};
    uint32_t receivedHistory_[kHistory] = {};
    int historyIndex_ = 0;
    uint64_t totalAcked_ = 0;

    Counters counters_;
};
