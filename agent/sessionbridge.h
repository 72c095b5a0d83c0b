#pragma once
// The session bridge: carries one TCP connection over one KCP session, both ways. Both ends of
// the tunnel run it — the agent between its local client and the KCP session to the tunnel
// server, the tunnel server between the KCP session and its target.
//
// It does no I/O of its own: the TCP side is a BridgeStream, KCP is I/O-free, and the time is
// passed to every call, so tests drive it with a scripted stream on a virtual clock. The owner
// feeds datagrams to KCP (noting them with NoteDatagram), updates KCP, says whether TCP is
// readable, and frees or hands on the session once it is Closed.
//
// States (the numbers are those of the agent's statistics and state table):
//
//   ReadTcp (1) --TCP read done--> ReadKcp (3) --nothing more from KCP--> ReadTcp (1)
//                                      |
//                          TCP took part of a message
//                                      v
//                               WriteTcp (0) --rest written--> ReadTcp (1)
//
//   any --failure, end of the KCP stream, client done, silence, owner--> Closed (4)
//
// Each direction ends on its own: end of the TCP stream (the client's, or the target's, side is
// done) and end of the KCP stream (the peer closed and everything before its close arrived).
// Once the TCP stream ended and KCP holds nothing unacknowledged, the session either closes
// (halfClose off: the agent) or only closes KCP's sending side and goes on delivering what the
// peer still sends until the KCP stream ends (halfClose on: the tunnel server). Note that the
// peer's KCP answers a close request with its own at once, and that answer fixes where the
// peer's stream ends: what the peer had queued still arrives, what its application sends later
// does not.

#include "Udplane_export.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class Kcp;

/// The TCP side of a bridge: a non-blocking byte stream.
class UDPLANE_EXPORT BridgeStream
{
public:
    virtual ~BridgeStream();
    /// >0 bytes read, 0 end of stream, NetIO::kWouldBlock, NetIO::kError.
    virtual long Read(uint8_t *buffer, size_t len) = 0;
    /// >=0 bytes accepted, NetIO::kWouldBlock, NetIO::kError.
    virtual long Write(const uint8_t *data, size_t len) = 0;
    /// Ends the connection in both directions; called once, when the session closes.
    virtual void Close() = 0;
};

/// Byte counts of the bridges of one owner (the agent's sessions, the tunnel server's sessions).
/// Relaxed atomics: other threads read them for statistics lines.
struct BridgeCounters {
    std::atomic<uint64_t> tcpRead{0};     ///< bytes read from TCP and handed to KCP
    std::atomic<uint64_t> tcpWritten{0};  ///< bytes KCP delivered that TCP accepted
    std::atomic<uint64_t> controls{0};    ///< control messages (87) reached and skipped
};

class UDPLANE_EXPORT SessionBridge
{
public:
    enum class State : int { WriteTcp = 0, ReadTcp = 1, ReadKcp = 3, Closed = 4 };

    /// Why a session closed.
    enum class End : int {
        None,             ///< still open
        TcpReadError,
        TcpWriteError,
        KcpStreamEnded,   ///< Recv reported the end of the peer's stream
        KcpSendFailed,
        KcpReceiveFailed, ///< Recv failed (a message KCP cannot hand out)
        TcpFinished,      ///< the TCP stream ended and the peer acknowledged everything (halfClose off)
        PeerSilent,       ///< no datagram for longer than the silence time-out
        TcpIdle,          ///< closed by the owner: TCP idle both ways
        Stopped,          ///< closed by the owner: shutting down
        Unreachable,      ///< closed by the owner: the TCP side could not be opened
    };

    struct Options {
        int chunkSize = 340114;   ///< largest TCP read handed to KCP at once, bytes
        int sendLimit = 256;      ///< KCP segments waiting at which TCP is not read further
        uint32_t silenceMs = 0;   ///< closes after this long without a datagram; 0: never
        bool halfClose = false;   ///< at the end of the TCP stream keep delivering (see above)
        /// Go on reading TCP while a write to it waits. Off, WriteTcp waits for the write alone
        /// (the agent's state table); on, a target that stops reading until its own writes are
        /// taken cannot lock the session (the tunnel server).
        bool readWhileWriting = false;
    };

    /// Idle findings of CheckIdle.
    struct Idle {
        bool reading = false;  ///< no TCP read for longer than the limit
        bool writing = false;  ///< no TCP write for longer than the limit
    };

    /// `kcp`, `tcp`, `counters` and `scratch` belong to the owner and outlive the bridge; the
    /// scratch buffer may be shared by all bridges of one thread (it is grown as needed).
    /// `now` starts the activity times.
    SessionBridge(Kcp &kcp, BridgeStream &tcp, BridgeCounters &counters, std::vector<uint8_t> &scratch,
                  const Options &options, uint64_t now);
    SessionBridge(const SessionBridge &) = delete;
    SessionBridge &operator=(const SessionBridge &) = delete;

    /// A datagram of the session's peer arrived (the owner feeds it to KCP itself).
    void NoteDatagram(uint64_t now) { lastDatagram_ = now; }
    /// One pass over the state table. `tcpReadable`: the owner's wait found the stream readable
    /// (or chose not to wait on it). Returns the state the pass ended in.
    State Pump(uint64_t now, bool tcpReadable);
    /// Closes the session: TCP closed, KCP's close flag set. Only the first call acts.
    void Close(End why, uint64_t now);

    /// Which TCP readiness the owner should wait for before the next Pump.
    bool WantsTcpRead() const;
    bool WantsTcpWrite() const { return state_ == State::WriteTcp; }
    /// Reads and writes older than `limitMs` at `now`.
    Idle CheckIdle(uint64_t now, uint32_t limitMs) const;
    /// True once since the last call something was handed to KCP (the owner may flush at once).
    bool TakeSent();

    State GetState() const { return state_; }
    bool IsClosed() const { return state_ == State::Closed; }
    End Ended() const { return end_; }
    bool TcpEnded() const { return tcpEof_; }
    uint64_t LastTcpRead() const { return lastTcpRead_; }
    uint64_t LastTcpWrite() const { return lastTcpWrite_; }
    uint64_t LastDatagram() const { return lastDatagram_; }
    uint64_t ClosedAt() const { return closedAt_; }
    size_t PendingBytes() const { return pending_.size() - pendingOffset_; }

    void SetSendLimit(int segments) { options_.sendLimit = segments; }
    void SetChunkSize(int bytes);
    const Options &GetOptions() const { return options_; }
    Kcp &GetKcp() const { return kcp_; }

private:
    bool ReadTcp(uint64_t now);
    void ReadKcp(uint64_t now);
    bool WriteTcp(uint64_t now);
    void Settle(uint64_t now);

    Kcp &kcp_;
    BridgeStream &tcp_;
    BridgeCounters &counters_;
    std::vector<uint8_t> &scratch_;
    Options options_;

    State state_ = State::ReadTcp;
    End end_ = End::None;
    bool tcpReadable_ = false;
    bool tcpEof_ = false;  ///< the TCP stream ended; nothing more is read from it
    bool sent_ = false;
    std::vector<uint8_t> pending_;  ///< rest of a KCP message TCP did not take yet
    size_t pendingOffset_ = 0;
    uint64_t lastTcpRead_, lastTcpWrite_, lastDatagram_, closedAt_ = 0;
};

/// How long a closed session stays so its close handshake and last retransmissions can finish:
/// at most 5 s, not past the peer's acknowledgement of the completed handshake, and at most 1 s
/// once the handshake completed (timed from the first check that sees it complete).
class UDPLANE_EXPORT SessionLinger
{
public:
    static constexpr uint32_t kKeepMs = 5000;
    static constexpr uint32_t kAfterHandshakeMs = 1000;

    explicit SessionLinger(uint64_t closedAt) : since_(closedAt) {}
    /// False once the session is to be freed; call it periodically with the KCP of the session.
    bool Keep(const Kcp &kcp, uint64_t now);

private:
    uint64_t since_;
    bool completeSeen_ = false;
};
