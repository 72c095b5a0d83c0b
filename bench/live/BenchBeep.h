#pragma once
// The synchronised signal of the live benchmarks: a flash in the picture and a beep in the sound
// made at the same instants, which the simulator's ingest pairs up to measure the A/V offset.

#include "AudioCapture.h"

#include <QtGlobal>

#include <vector>

namespace benchlive {

/// A sound card that hands over 10 ms fragments of 48 kHz stereo as real time passes (it sleeps
/// until each fragment's end, as a capture callback would come), silent but for a 1 kHz beep of
/// 100 ms every `periodNs` from `beepsFromNs` (LivePusher::NowNs's clock).
class BeepCapture : public AudioCapture {
public:
    BeepCapture(qint64 beepsFromNs, qint64 periodNs);
    bool Read(std::vector<int16_t>* samples, QString* error) override;

    /// Whether the picture of time `ns` shows the flash (the first 100 ms of each period, as the
    /// beep lasts).
    static bool Flashing(qint64 ns, qint64 beepsFromNs, qint64 periodNs);

private:
    qint64 beeps_from_ns_;
    qint64 period_ns_;
    qint64 start_ns_;
    qint64 frames_ = 0;
};

} // namespace benchlive
