#pragma once

#include "SpeechItem.h"

#include <QList>
#include <QStringList>

/// The rules of the reader's waiting line, apart from its lock and thread so that they can be
/// checked with a clock of the caller's choosing. A chat line is worth less than a gift or the
/// dialog's trial sentence: when the line is full, or a sentence has waited too long, chat lines
/// go first.
namespace SpeechQueue {

/// Makes room for one more sentence in a line of at most `limit`: removes (and frees) the oldest
/// chat lines, and only when none is left the oldest other sentences. Returns how many went.
int MakeRoom(QList<SpeechItem*>& queue, int limit);

/// Removes (and frees) every chat line that has waited longer than `maxWaitNs` at `nowNs` (the
/// SpeechClock scale); gifts and trial sentences stay. `maxWaitNs` <= 0 keeps everything. The
/// texts of the removed lines go to `skipped` (oldest first) when given. Returns how many went.
int SkipStale(QList<SpeechItem*>& queue, qint64 nowNs, qint64 maxWaitNs, QStringList* skipped = nullptr);

} // namespace SpeechQueue
