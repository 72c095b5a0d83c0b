/*
 * Produces a sound card's fragments paced to real time: each Read sleeps until its fragment would
 * have been captured, then fills it with silence except where Flashing marks the beep window.
 * Flashing is the same test the picture uses for its flash, so sound and picture share the same
 * instants. frames_ counts every frame handed out since construction.
 */
#include "BenchBeep.h"

#include "LivePusher.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace benchlive {

namespace {
constexpr qint64 kSecondNs = 1'000'000'000LL;
constexpr qint64 kBeepNs = kSecondNs / 10;
} // namespace

BeepCapture::BeepCapture(qint64 beepsFromNs, qint64 periodNs)
    : beeps_from_ns_(beepsFromNs)
    , period_ns_(periodNs)
    , start_ns_(LivePusher::NowNs())
{
}

bool BeepCapture::Flashing(qint64 ns, qint64 beepsFromNs, qint64 periodNs)
{
    const qint64 since = ns - beepsFromNs;
    // With a 1 s period, beepsFrom+1.05 s gives a remainder of 0.05 s, which is flashing, and +1.2
    // s does not; times before beepsFrom are silent.
    return since >= 0 && since % periodNs < kBeepNs;
}

bool BeepCapture::Read(std::vector<int16_t>* samples, QString*)
{
    // Times come from the total frame count since start_ns_, not from per-fragment steps, so
    // rounding errors do not add up over fragments.
    const qint64 firstNs = start_ns_ + frames_ * kSecondNs / kRate;
    const qint64 endNs = start_ns_ + (frames_ + kFragmentFrames) * kSecondNs / kRate;
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(endNs)));
    samples->assign(size_t(kFragmentFrames) * kChannels, 0);
    for (int i = 0; i < kFragmentFrames; ++i) {
        const qint64 at = firstNs + qint64(i) * kSecondNs / kRate;
        if (Flashing(at, beeps_from_ns_, period_ns_)) {
            // The phase is measured from beepsFrom, so the first beep starts at sine phase zero.
            const double t = double(at - beeps_from_ns_) / 1e9;
            // The amplitude of 30000 stays below the int16 limit. The same sample goes to both
            // interleaved channels.
            const auto v = int16_t(std::lround(30000 * std::sin(2 * M_PI * 1000.0 * t)));
            (*samples)[size_t(i) * 2] = (*samples)[size_t(i) * 2 + 1] = v;
        }
    }
    frames_ += kFragmentFrames;
    return true;
}

} // namespace benchlive
