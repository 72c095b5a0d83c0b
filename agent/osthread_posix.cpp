/*
 * Maps OSThread and OSMutex onto pthreads and the POSIX clocks. The Handle tracks whether the
 * thread was started and is still joinable, so that exactly one of join or detach happens. The
 * destructor detaches a thread that was neither joined nor detached.
 */
#include "osthread.h"

#include <pthread.h>
#include <time.h>

struct OSThread::Handle {
    pthread_t thread{};
    bool started = false;
    bool joinable = false;
};

struct OSMutex::Handle {
    // The static initializer means the constructor needs no init call.
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};

struct ThreadTrampoline {
    // Turns pthread's entry signature into the private Run, which it reaches as a friend.
    static void *Main(void *arg)
    {
        OSThread::Run(static_cast<OSThread *>(arg));
        return nullptr;
    }
};

OSThread::OSThread() : handle_(new Handle) {}

OSThread::~OSThread()
{
    // An owner that forgot to join or detach must not leave a zombie thread record behind.
    if (handle_->joinable)
        pthread_detach(handle_->thread);
}

void OSThread::Run(OSThread *self)
{
    self->Entry();  // `self` may be gone once Entry() returns (a detached engine frees itself)
}

bool OSThread::Start()
{
    // A thread object starts once; a second Start fails even after Entry has returned.
    if (handle_->started)
        return false;
    if (pthread_create(&handle_->thread, nullptr, &ThreadTrampoline::Main, this) != 0)
        return false;
    handle_->started = true;
    handle_->joinable = true;
    return true;
}

void OSThread::Join()
{
    // Joining from the thread itself is skipped rather than deadlocking.
    if (handle_->joinable && !pthread_equal(handle_->thread, pthread_self())) {
        pthread_join(handle_->thread, nullptr);
        handle_->joinable = false;
    }
}

void OSThread::Detach()
{
    if (handle_->joinable) {
        pthread_detach(handle_->thread);
        handle_->joinable = false;
    }
}

bool OSThread::Started() const
{
    return handle_->started;
}

void OSThread::Sleep(unsigned milliseconds)
{
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
    // nanosleep writes the time left into ts, so an interrupted sleep continues for the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

uint64_t OSThread::Milliseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // CLOCK_MONOTONIC ignores changes to the wall clock.
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

OSMutex::OSMutex() : handle_(new Handle) {}
OSMutex::~OSMutex()
{
    pthread_mutex_destroy(&handle_->mutex);
}
void OSMutex::Lock()
{
    pthread_mutex_lock(&handle_->mutex);
}
void OSMutex::Unlock()
{
    pthread_mutex_unlock(&handle_->mutex);
}
