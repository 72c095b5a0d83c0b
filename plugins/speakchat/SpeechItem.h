#pragma once

#include <QString>

/// One sentence waiting to be spoken. `queued_at_ns` is the monotonic clock (SpeechClock) at enqueue,
/// so that the delay until playback can be measured.
struct SpeechItem {
    QString text;
    int voice = 0; ///< index into the voice list
    int speed = 60;
    qint64 queued_at_ns = 0;
};

/// Nanoseconds of a monotonic clock shared by the queue and the player.
qint64 SpeechClock();
