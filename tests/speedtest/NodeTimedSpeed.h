#pragma once

// The speed a client should report for a set of uploads, worked out from what the simulated nodes
// recorded on their own clocks (SimSpeedServer::Transfer: bytes, and when each body began and
// finished arriving), never from the client's code: all bits over all the time the nodes took.

#include "SimSpeedServer.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <vector>

struct NodeTimedSpeed {
    /// Per upload, how much longer than the node the client may see it take: its clock runs from
    /// before the request (connection and headers) to after the answer, through its own thread's
    /// event loop. About 1.5 ms in a sanitized build; a busy machine adds its waits for a core (up
    /// to 6.5 ms on average seen in the host program's own process). In milliseconds.
    static constexpr double kClientExtraMs = 12.0;

    int uploads = 0;
    double bits = 0;
    double nodeUs = 0; ///< the uploads' durations on the nodes' clocks, summed, in microseconds

    /// Megabits per second as the nodes timed the uploads.
    double Mbps() const { return nodeUs > 0 ? bits / nodeUs : 0; }
    /// The lowest a client may report: each upload kClientExtraMs longer than the node saw it.
    double Low() const { return bits / (nodeUs + uploads * kClientExtraMs * 1000.0); }
    /// The highest a client may report: it counts whole milliseconds, so each upload may come out
    /// up to 1 ms shorter than it took.
    double High() const { return bits / std::max(1.0, nodeUs - uploads * 1000.0); }
    bool Admits(double mbps) const { return uploads > 0 && mbps >= Low() && mbps <= High(); }

    /// What went wrong, for a failed check: the client's figure against the nodes'.
    QString Describe(double clientMbps) const
    {
        // The client's figure as a time, for the message only: how much longer than the nodes it saw
        // each upload take on average.
        const double extraMs = clientMbps > 0 ? (bits / clientMbps - nodeUs) / 1000.0 / std::max(1, uploads) : 0;
        return QStringLiteral(
                   "client %1 Mbit/s (each upload %8 ms longer than the nodes saw, on average); "
                   "the nodes timed %2 uploads of %3 bits in %4 ms: %5 Mbit/s (a client may report %6 to %7)")
            .arg(clientMbps, 0, 'f', 3)
            .arg(uploads)
            .arg(bits, 0, 'f', 0)
            .arg(nodeUs / 1000.0, 0, 'f', 1)
            .arg(Mbps(), 0, 'f', 3)
            .arg(Low(), 0, 'f', 3)
            .arg(High(), 0, 'f', 3)
            .arg(extraMs, 0, 'f', 2);
    }

    /// Every successful upload the given nodes recorded.
    static NodeTimedSpeed Of(const std::vector<const SimSpeedServer*>& nodes)
    {
        NodeTimedSpeed speed;
        for (const SimSpeedServer* node : nodes) {
            for (const SimSpeedServer::Transfer& t : node->transfers()) {
                if (t.status < 200 || t.status >= 300)
                    continue; // a failed upload is never timed by the client
                ++speed.uploads;
                speed.bits += double(t.bytes) * 8.0;
                speed.nodeUs += std::chrono::duration<double, std::micro>(t.end - t.start).count();
            }
        }
        return speed;
    }
};
