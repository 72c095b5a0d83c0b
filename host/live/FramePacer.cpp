#include "FramePacer.h"

#include <algorithm>

FramePacer::FramePacer(int fps, qint64 startNs)
    : fps_(std::max(1, fps))
    , start_ns_(startNs)
{
}

qint64 FramePacer::SlotAt(qint64 ns) const
{
    const qint64 since = ns - start_ns_;
    // Nearest slot, rounding halves up; times before the start give negative slots.
    const qint64 scaled = since * fps_ * 2 + 1'000'000'000LL;
    const qint64 twice = 2'000'000'000LL;
    return scaled >= 0 ? scaled / twice : -((-scaled + twice - 1) / twice);
}

qint64 FramePacer::SlotNs(qint64 slot) const
{
    return start_ns_ + slot * 1'000'000'000LL / fps_;
}

void FramePacer::SetStep(int step)
{
    step_ = std::max(1, step);
}

FramePacer::Placement FramePacer::Place(qint64 composedNs, bool encoderBehind)
{
    Placement placement;
    const qint64 nearest = SlotAt(composedNs);
    // The nearest slot of this step (a picture halfway between two goes to the earlier: the one
    // composed on the later slot's own time comes next and keeps it, so a lower rate shows each
    // picture at its time rather than its predecessor there), and the first one after the last.
    const qint64 slot = (nearest >= 0 ? (nearest + (step_ - 1) / 2) / step_ : -1) * step_;
    const qint64 next = last_ < 0 ? 0 : (last_ / step_ + 1) * step_;
    if (slot < next)
        return placement;
    const qint64 empty = (slot - next + step_ - 1) / step_;
    if (last_ >= 0 && empty > 0) {
        if (encoderBehind) {
            placement.skipped = int(std::min<qint64>(empty, 1 << 30));
        } else {
            placement.repeats = int(std::min<qint64>(empty, kMaxRepeats));
            placement.skipped = int(std::min<qint64>(empty - placement.repeats, 1 << 30));
        }
    }
    placement.slot = slot;
    last_ = slot;
    return placement;
}
