#pragma once

#include <QString>

/// What a sentence reads. The settings dialog's trial sentence goes first and is always spoken; a
/// gift's thanks goes before chat lines; both gifts and chat lines are passed over once they have
/// waited too long, and a full line gives up chat lines first.
enum class SpeechKind { Chat, Gift, Trial };

/// One sentence waiting to be spoken. `queued_at_ns` is the monotonic clock (SpeechClock) at enqueue,
/// so that the delay until playback can be measured.
struct SpeechItem {
    QString text;
    int voice = 0; ///< index into the voice list
    int speed = 60;
    qint64 queued_at_ns = 0;
    SpeechKind kind = SpeechKind::Chat;
    qint64 taken_at_ns = 0; ///< when the reader took it from the queue

};

/// Nanoseconds of a monotonic clock shared by the queue and the player.
qint64 SpeechClock();
