#include "CaptureClock.h"

qint64 CaptureClock::Place(qint64 estimateNs, qint64 lengthNs)
{
    qint64 start = estimateNs;
    if (next_ns_ >= 0) {
        const qint64 off = estimateNs - next_ns_;
        if (off > kReanchorNs) {
            if (late_since_ns_ < 0)
                late_since_ns_ = estimateNs;
            if (estimateNs - late_since_ns_ < kLateHoldNs)
                start = next_ns_; // late so far only: a wake-up that the waiting fragments make up
            else
                late_since_ns_ = -1;
        } else {
            late_since_ns_ = -1;
            if (off >= -kReanchorNs)
                start = next_ns_;
        }
    }
    next_ns_ = start + lengthNs;
    return start;
}
