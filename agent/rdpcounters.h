#pragma once
// Counters of the agent: byte counts per agent (shared with the sessions' output functions, which
// may outlive the agent inside the cleaner) and the process-wide event counts of the statistics
// lines. Plain relaxed atomics: they are figures for people, not synchronisation.

#include "sessionbridge.h"

#include <atomic>
#include <cstdint>

/// tcpRead / tcpWritten come from the sessions' bridges; the UDP counts from their output.
struct RDPByteCounters : BridgeCounters {
    std::atomic<uint64_t> udpReceived{0};
    std::atomic<uint64_t> udpSent{0};
    std::atomic<uint64_t> udpPayloadSent{0};  ///< datagram bytes minus the 24-byte header
    std::atomic<uint64_t> acked{0};           ///< bytes the peer acknowledged, earlier sessions
};

/// Process-wide counts, in the order the statistics lines print them.
struct RDPGlobalCounters {
    std::atomic<uint32_t> agentsStarted{0};  ///< "News"
    // "Frees"
    std::atomic<uint32_t> stopsEntered{0};
    std::atomic<uint32_t> stopsAfterExit{0};  ///< stops whose worker left its loop in time
    // "Err"
    std::atomic<uint32_t> tcpReadErrors{0};
    std::atomic<uint32_t> tcpWriteErrors{0};
    std::atomic<uint32_t> endsWithoutPeerClose{0};  ///< end of stream from KCP, no close request
    std::atomic<uint32_t> kcpSendFailures{0};       ///< also a message KCP could not hand out
    std::atomic<uint32_t> endsAfterPeerClose{0};    ///< end of stream after the close request
    std::atomic<uint32_t> sessionsClosed{0};
    // "ErrTimeout"
    std::atomic<uint32_t> tcpIdleCloses{0};    ///< TCP idle in both directions
    std::atomic<uint32_t> udpSilenceCloses{0};  ///< no datagram from the server
    // "TCPTimeOut": five-second checks that found one direction idle
    std::atomic<uint32_t> tcpReadIdleChecks{0};
    std::atomic<uint32_t> tcpWriteIdleChecks{0};

    static RDPGlobalCounters &Instance();
    /// Counts a closed session under its reason (and always as closed).
    void CountEnd(SessionBridge::End why, bool peerClosed);
};
