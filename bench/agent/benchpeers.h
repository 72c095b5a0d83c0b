#pragma once
// The two ends of the benchmark: the far side (echo and sink servers behind tunnel servers) and
// the measuring side (latency of 1 KB messages, bulk throughput).

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

constexpr uint16_t kEchoPort = 7001;        // TCP echo
constexpr uint16_t kSinkPort = 7002;        // TCP sink: 8-byte length, the bytes, 1-byte answer
constexpr uint16_t kEchoTunnelPort = 7101;  // UDP tunnel server -> echo
constexpr uint16_t kSinkTunnelPort = 7102;  // UDP tunnel server -> sink

/// Runs the far side until standard input closes. Prints "ready" once listening.
int Serve();

struct LatencyResult {
    double p50 = 0, p95 = 0, p99 = 0, max = 0;  // milliseconds
    int received = 0, sent = 0;
};
/// Sends `count` 1 KB messages every 10 ms to 127.0.0.1:port (or host:port) and measures each
/// echo's round trip.
LatencyResult MeasureLatency(const std::string &host, uint16_t port, int count);
/// Sends `bytes` to the sink and waits for its answer; bytes per second, 0 on failure.
double MeasureBulk(const std::string &host, uint16_t port, uint64_t bytes, double *seconds);
/// The same request without the agent: one KCP session with the agent's session settings, fed
/// from memory by a plain loop that drives KCP as the agent's pump round does (send while fewer
/// than 256 segments wait, update, resend skipped segments, wait for the next update or a datagram,
/// input), straight to the sink's tunnel server at host:udpPort. What the agent loses against it is
/// the cost of its worker. Bytes per second, 0 on failure.
double MeasureBulkCore(const std::string &host, uint16_t udpPort, uint64_t bytes, double *seconds);

}  // namespace bench
