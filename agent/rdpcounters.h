#pragma once
// Counters of the agent: byte counts per agent (shared with the sessions' output functions, which
// may outlive the agent inside the cleaner) and the process-wide event counts of the statistics
// lines. Plain relaxed atomics: they are figures for people, not synchronisation.

#include <atomic>
#include <cstdint>

struct RDPByteCounters {
    std::atomic<uint64_t> tcpRead{0};
    std::atomic<uint64_t> tcpWritten{0};
    std::atomic<uint64_t> udpReceived{0};
    std::atomic<uint64_t> udpSent{0};
    std::atomic<uint64_t> udpPayloadSent{0};  ///< datagram bytes minus the 24-byte header
    std::atomic<uint64_t> acked{0};           ///< bytes the peer acknowledged, earlier sessions
};

struct RDPGlobalCounters {
    std::atomic<uint32_t> news{0};  ///< agents started
    std::atomic<uint32_t> frees[2] = {};  ///< stops entered, stops after the worker exited
    /// TCP read errors, TCP write errors, end of stream without the peer's close request,
    /// KCP send failures, end of stream after the peer's close request, sessions closed
    std::atomic<uint32_t> err[6] = {};
    std::atomic<uint32_t> errTimeout[2] = {};  ///< TCP idle both ways, no UDP datagram
    std::atomic<uint32_t> tcpTimeout[2] = {};  ///< 5-second checks: reading idle, writing idle

    static RDPGlobalCounters &Instance();
};
