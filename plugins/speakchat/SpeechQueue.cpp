#include "SpeechQueue.h"

namespace SpeechQueue {

namespace {

int RemoveOldest(QList<SpeechItem*>& queue, bool chatOnly)
{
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
    for (int i = 0; i < queue.size();) {
        SpeechItem* item = queue.at(i);
        if (item->kind == SpeechKind::Chat && nowNs - item->queued_at_ns > maxWaitNs) {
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

} // namespace SpeechQueue
