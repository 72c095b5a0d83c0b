#include "CaptureClock.h"

qint64 CaptureClock::Place(qint64 estimateNs, qint64 lengthNs)
{
    qint64 start = estimateNs;
    if (next_ns_ >= 0) {
        const qint64 off = estimateNs - next_ns_;
        const int side = off > kReanchorNs ? 1 : off < -kReanchorNs ? -1 : 0;
        if (side == 0) {
            off_side_ = 0;
            start = next_ns_;
        } else {
            // Off to one side so far only briefly: a wake-up's jitter that the next fragments make
            // up; off to the same side for the whole hold: the capture lost samples or its clock
            // runs apart from this one, followed then.
            if (side != off_side_) {
                off_side_ = side;
                off_since_ns_ = estimateNs;
            }
            if (estimateNs - off_since_ns_ < kLateHoldNs)
                start = next_ns_;
            else
                off_side_ = 0;
        }
    }
    next_ns_ = start + lengthNs;
    return start;
}
