#pragma once

#include "SpeechItem.h"

#include <QList>
#include <QStringList>

/// The rules of the reader's waiting line, apart from its lock and thread so that they can be
/// checked with a clock of the caller's choosing. A chat line is worth less than a gift, and a gift
/// less than the dialog's trial sentence: the trial is spoken first, then gifts, then chat lines
/// (each kind in arrival order), and when the line is full chat lines make room first. Nothing
/// spoken is older than the longest wait, except the trial, which the streamer asked for.
namespace SpeechQueue {

/// Makes room for one more sentence in a line of at most `limit`: removes (and frees) the oldest
/// chat lines, and only when none is left the oldest other sentences. Returns how many went.
int MakeRoom(QList<SpeechItem*>& queue, int limit);

/// Removes (and frees) every chat line and gift that has waited longer than `maxWaitNs` at `nowNs`
/// (the SpeechClock scale); trial sentences stay. `maxWaitNs` <= 0 keeps everything. The texts of
/// the removed sentences go to `skipped` (oldest first) when given. Returns how many went.
int SkipStale(QList<SpeechItem*>& queue, qint64 nowNs, qint64 maxWaitNs, QStringList* skipped = nullptr);

/// The index of the sentence to speak next: the oldest trial, else the oldest gift, else the oldest
/// chat line; -1 for an empty line.
int NextIndex(const QList<SpeechItem*>& queue);

} // namespace SpeechQueue
