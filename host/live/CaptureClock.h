#pragma once

#include <QtGlobal>

/// When each fragment of captured sound began, on the monotonic clock. A fragment's arrival, less
/// its length and the sound server's latency, estimates its start; the estimate jitters with the
/// capture thread's wake-up, while the capture's own count of samples does not, so fragments are
/// placed one after the other and the estimate is followed only when the two part for good:
///
/// - an estimate later than the count by more than kReanchorNs for kLateHoldNs on end: samples were
///   lost (a break in the capture), followed then. A late wake-up of the thread (a busy computer) is
///   followed by the fragments that waited meanwhile, which arrive back to back and bring the
///   estimate back onto the count well within kLateHoldNs, so the sound keeps its place instead of
///   gaining a hole and losing as much again a moment later;
/// - earlier than the count by more than kReanchorNs for kLateHoldNs on end: the count ran ahead
///   (the sound card's clock runs slower than this one, a drift of parts per million, so waiting
///   costs nothing), followed then. A single early estimate (a burst of fragments read at once) is
///   jitter: each correction would be a click in the stream.
///
/// No clock of its own: times (ns) come with each call, so it is tested with made-up sequences.
/// Not thread-safe (the capture thread's).
class CaptureClock {
public:
    static constexpr qint64 kReanchorNs = 10'000'000;
    static constexpr qint64 kLateHoldNs = 200'000'000;

    /// The start of a fragment of `lengthNs` whose arrival says it began at `estimateNs`.
    qint64 Place(qint64 estimateNs, qint64 lengthNs);

private:
    qint64 next_ns_ = -1;      ///< where the next fragment starts when the capture runs on, -1: none yet
    int off_side_ = 0;         ///< 1: a run of late estimates, -1: of early ones, 0: none
    qint64 off_since_ns_ = 0;  ///< the estimate of the run's first fragment
};
