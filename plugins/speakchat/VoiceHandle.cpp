#include "VoiceHandle.h"

#include "IFlytekThread.h"
#include "LogManager.h"
#include "SpeakchatSettings.h"
#include "SpeechMonitor.h"

VoiceHandle::VoiceHandle()
    : limit_(SpeakchatSettings::QueueLimit())
{
    worker_ = new IFlytekThread(&queue_, &mutex_);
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

void VoiceHandle::Enqueue(const QString& text, int voice, int speed)
{
    auto* item = new SpeechItem{text, voice, speed, SpeechClock()};
    int dropped = 0;
    bool firstOfBurst = false;
    {
        QMutexLocker lock(&mutex_);
        if (queue_.size() <= limit_ / 2)
            drop_burst_ = false;
        while (queue_.size() >= limit_) {
            delete queue_.takeFirst();
            ++dropped;
        }
        queue_.append(item);
        if (dropped) {
            firstOfBurst = !drop_burst_;
            drop_burst_ = true;
        }
        worker_->WakeLocked();
    }
    SpeechMonitor* monitor = SpeechMonitor::Instance();
    emit monitor->SentenceQueued(text);
    if (dropped) {
        if (firstOfBurst)
            Singleton<LogManager>::Instance(true)->ToFile(
                "VoiceHandle::Enqueue queue full (%d sentences): dropping the oldest until the reader catches up",
                limit_);
        emit monitor->SentencesDropped(dropped);
    }
}

int VoiceHandle::Waiting()
{
    QMutexLocker lock(&mutex_);
    return queue_.size();
}
