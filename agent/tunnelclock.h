#pragma once
// The millisecond clock of the tunnel's sessions. Everything that decides on time (KCP updates,
// time-outs, the agent's one- and five-second reports, the linger of closed sessions) reads the
// clock it was given, so tests can move time on instead of waiting for it.

#include "Udplane_export.h"

#include <cstdint>
#include <memory>

class UDPLANE_EXPORT TunnelClock
{
public:
    virtual ~TunnelClock();
    /// Milliseconds on a monotonic scale; only differences between two readings mean anything.
    virtual uint64_t Milliseconds() const = 0;

    /// The system's monotonic clock (OSThread::Milliseconds), one object for the whole process.
    static std::shared_ptr<const TunnelClock> System();
};
