/*
 * Applies the waiting line's rules to a list of owned items: MakeRoom and SkipStale remove and
 * free items in place, and NextIndex only reports which index to take.
 */
#include "SpeechQueue.h"

namespace SpeechQueue {

namespace {

int RemoveOldest(QList<SpeechItem*>& queue, bool chatOnly)
{
    // The first match in list order goes; with chatOnly, gifts and trials are stepped over.
    for (int i = 0; i < queue.size(); ++i) {
        if (chatOnly && queue.at(i)->kind != SpeechKind::Chat)
            continue;
        delete queue.takeAt(i);
        return 1;
    }
    return 0;
}

} // namespace

int MakeRoom(QList<SpeechItem*>& queue, int limit)
{
    int removed = 0;
    // Each pass removes one item, so a limit of 3 over [gift, chat, chat] removes the first chat;
    // a limit of 0 or less empties the line.
    while (!queue.isEmpty() && queue.size() >= limit) {
        const int one = RemoveOldest(queue, true);
        removed += one ? one : RemoveOldest(queue, false);
    }
    return removed;
}

int SkipStale(QList<SpeechItem*>& queue, qint64 nowNs, qint64 maxWaitNs, QStringList* skipped)
{
    if (maxWaitNs <= 0)
        return 0;
    int removed = 0;
    // i advances only when nothing was removed, since takeAt moves the next item into slot i.
    for (int i = 0; i < queue.size();) {
        SpeechItem* item = queue.at(i);
        if (item->kind != SpeechKind::Trial && nowNs - item->queued_at_ns > maxWaitNs) {
            if (skipped)
                *skipped << item->text;
            delete queue.takeAt(i);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

int NextIndex(const QList<SpeechItem*>& queue)
{
    int gift = -1;
    for (int i = 0; i < queue.size(); ++i) {
        if (queue.at(i)->kind == SpeechKind::Trial)
            return i;
        if (gift < 0 && queue.at(i)->kind == SpeechKind::Gift)
            gift = i;
    }
    // [chat, gift, trial] gives 2, [chat, gift] gives 1, [chat] gives 0.
    return gift >= 0 ? gift : (queue.isEmpty() ? -1 : 0);
}

} // namespace SpeechQueue
