#include "TTSThread.h"

#include <QDeadlineTimer>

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
    // Checked under the lock that every waker takes, so no wake-up is lost between check and wait.
    while (!StopRequested() && (queue_->isEmpty() || IsBusy()))
        wake_.wait(mutex_, kPollMs);
    if (StopRequested())
        return false;
    SpeechItem* first = queue_->takeFirst();
    *item = *first;
    delete first;
    return true;
}

bool TTSThread::Pause(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(mutex_);
    while (!StopRequested() && !deadline.hasExpired())
        wake_.wait(mutex_, deadline);
    return !StopRequested();
}
