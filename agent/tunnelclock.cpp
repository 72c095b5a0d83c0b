/*
 * Supplies one process-wide clock that reads OSThread::Milliseconds, created on first use and
 * shared by every caller of System.
 */
#include "tunnelclock.h"

#include "osthread.h"

namespace {

class SystemClock final : public TunnelClock
{
public:
    uint64_t Milliseconds() const override { return OSThread::Milliseconds(); }
};

}  // namespace

TunnelClock::~TunnelClock() = default;

std::shared_ptr<const TunnelClock> TunnelClock::System()
{
    static const std::shared_ptr<const TunnelClock> clock = std::make_shared<SystemClock>();
    return clock;
}
