#pragma once

#include <QtGlobal>

/// Puts a show's pictures on a constant frame rate, as ingests and their transcoders expect: slot n
/// is the picture shown n/fps after the show's start, and its timestamp is n in a time base of
/// 1/fps. Each composed picture goes to the slot nearest its composition time; a picture whose
/// slot has gone out already is dropped; slots before it that got no picture are filled with the
/// previous picture again (repeats) when the composition was late, and left empty (skipped, a gap
/// on the same grid) when the encoder was behind, since encoding repeats would only put it further
/// behind. With a step of k only every k-th slot carries a picture (fps/k), on the same grid.
///
/// No clock of its own: times (nanoseconds, one monotonic scale) come with each call, so the
/// placing is tested with made-up sequences. Not thread-safe.
class FramePacer {
public:
    /// Repeats filled in one go at most; a longer pause of the composition leaves the rest empty.
    static constexpr int kMaxRepeats = 30;

    struct Placement {
        qint64 slot = -1; ///< where the picture goes; -1: dropped
        int repeats = 0;  ///< copies of the previous picture in the slots before it (first)
        int skipped = 0;  ///< slots before it left empty
    };

    FramePacer(int fps, qint64 startNs);

    /// Places the picture composed at `composedNs`; `encoderBehind` says pictures were dropped
    /// before it because the encoder had not taken them.
    Placement Place(qint64 composedNs, bool encoderBehind);
    /// Only every `step`-th slot from now on (1: all).
    void SetStep(int step);
    int Step() const { return step_; }
    int Fps() const { return fps_; }
    /// Slot of time `ns` rounded to the nearest slot (of any step).
    qint64 SlotAt(qint64 ns) const;
    /// Start of slot `slot`, on the callers' clock.
    qint64 SlotNs(qint64 slot) const;

private:
    int fps_;
    qint64 start_ns_;
    int step_ = 1;
    qint64 last_ = -1; ///< the last slot given a picture, -1 before the first
};
