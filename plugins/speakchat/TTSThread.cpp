#include "TTSThread.h"

#include "SpeechMonitor.h"
#include "SpeechQueue.h"

#include <QDeadlineTimer>

#include <algorithm>

TTSThread::TTSThread(QList<SpeechItem*>* queue, QMutex* mutex, QObject* parent)
    : QThread(parent)
    , queue_(queue)
    , mutex_(mutex)
{
}

TTSThread::~TTSThread()
{
    RequestStop();
    wait();
}

void TTSThread::RequestStop()
{
    stop_.store(true);
    Wake();
}

void TTSThread::Wake()
{
    QMutexLocker lock(mutex_);
    wake_.wakeAll();
}

bool TTSThread::TakeNext(SpeechItem* item)
{
    QMutexLocker lock(mutex_);
    for (;;) {
        // Checked under the lock that every waker takes, so no wake-up is lost between check and wait.
        while (!StopRequested() && (queue_->isEmpty() || IsBusy()))
            wake_.wait(mutex_, kPollMs);
        if (StopRequested())
            return false;
        QStringList stale;
        SpeechQueue::SkipStale(*queue_, SpeechClock(), StaleAfterNs(), &stale);
        if (!stale.isEmpty()) {
            // Reported at once, also when nothing is left to speak.
            lock.unlock();
            emit SpeechMonitor::Instance()->SentencesSkippedStale(stale.size());
            lock.relock();
            continue; // the line may have changed meanwhile
        }
        SpeechItem* next = queue_->takeAt(SpeechQueue::NextIndex(*queue_));
        *item = *next;
        delete next;
        item->taken_at_ns = SpeechClock();
        return true;
    }
}

bool TTSThread::Pause(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(mutex_);
    while (!StopRequested() && !deadline.hasExpired())
        wake_.wait(mutex_, deadline);
    return !StopRequested();
}

void TTSThread::NoteLead(qint64 ns)
{
    if (ns < 0)
        return;
    const qint64 old = lead_ns_.load();
    lead_ns_.store(old == 0 ? ns : (3 * old + ns) / 4);
}

qint64 TTSThread::StaleAfterNs() const
{
    if (max_wait_ns_ <= 0)
        return 0;
    // A lead that eats most of the allowance (a stalled device) must not pass over every line.
    return std::max(max_wait_ns_ - lead_ns_.load(), max_wait_ns_ / 2);
}
