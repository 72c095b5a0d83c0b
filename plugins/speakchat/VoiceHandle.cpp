/*
 * Owns the speech queue, its lock and the worker thread that reads them. The constructor hands the
 * worker pointers to both and starts it; Enqueue appends under the lock and wakes the worker; the
 * destructor stops and joins the worker before freeing what is still queued. Every drop made by
 * SpeechQueue::MakeRoom is reported to the monitor, but it is logged only once per burst.
 */
#include "VoiceHandle.h"

#include "IFlytekThread.h"
#include "LogManager.h"
#include "SpeakchatSettings.h"
#include "SpeechQueue.h"
#include "SpeechMonitor.h"

VoiceHandle::VoiceHandle()
    : limit_(SpeakchatSettings::QueueLimit())
{
    worker_ = new IFlytekThread(&queue_, &mutex_);
    worker_->SetMaxWaitMs(SpeakchatSettings::MaxWaitMs());
    worker_->start(QThread::InheritPriority);
}

VoiceHandle::~VoiceHandle()
{
    // The worker ends at its next check of the stop flag (it never holds the queue's lock or a
    // speech session when it checks), then the queue it shared is freed.
    worker_->RequestStop();
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    QMutexLocker lock(&mutex_);
    qDeleteAll(queue_);
    queue_.clear();
}

void VoiceHandle::Enqueue(const QString& text, int voice, int speed, SpeechKind kind)
{
    auto* item = new SpeechItem{text, voice, speed, SpeechClock(), kind};
    int dropped = 0;
    bool firstOfBurst = false;
    {
        QMutexLocker lock(&mutex_);
        // A burst ends once the queue has fallen to half the limit: with a limit of 20, a size of
        // 10 resets the flag and a size of 11 does not.
        if (queue_.size() <= limit_ / 2)
            drop_burst_ = false;
        dropped = SpeechQueue::MakeRoom(queue_, limit_);
        queue_.append(item);
        if (dropped) {
            firstOfBurst = !drop_burst_;
            drop_burst_ = true;
        }
        // The wake happens while the mutex is still held, right after the append.
        worker_->WakeLocked();
    }
    // Signals are emitted after the lock is released, so slots never run while it is held.
    SpeechMonitor* monitor = SpeechMonitor::Instance();
    emit monitor->SentenceQueued(text);
    if (dropped) {
        if (firstOfBurst)
            Singleton<LogManager>::Instance(true)->ToFile(
                "VoiceHandle::Enqueue queue full (%d sentences): dropping the oldest chat lines until the reader catches up",
                limit_);
        emit monitor->SentencesDropped(dropped);
    }
}

int VoiceHandle::Waiting()
{
    QMutexLocker lock(&mutex_);
    return queue_.size();
}
