#pragma once
// Threads, locks, sleeping and the millisecond clock of the agent, behind one small interface.
// osthread_posix.cpp and osthread_win.cpp implement it; CMake picks one.

#include "Udplane_export.h"

#include <cstdint>
#include <memory>

/// A thread object: Start() runs Entry() on a new thread. The owner either joins or detaches it
/// before the object goes away.
class UDPLANE_EXPORT OSThread
{
public:
    OSThread();
    OSThread(const OSThread &) = delete;
    OSThread &operator=(const OSThread &) = delete;
    virtual ~OSThread();

    bool Start();
    /// Waits for Entry() to return. Not to be called from the thread itself.
    void Join();
    /// Lets the thread run on by itself; its resources go when Entry() returns.
    void Detach();
    bool Started() const;

    static void Sleep(unsigned milliseconds);
    /// Monotonic clock in milliseconds (wraps at 2^32 in its 32-bit uses).
    static uint64_t Milliseconds();

protected:
    virtual void Entry() = 0;

private:
    struct Handle;
    static void Run(OSThread *self);
    std::unique_ptr<Handle> handle_;
    friend struct ThreadTrampoline;
};

/// A non-recursive lock (a critical section on Windows).
class UDPLANE_EXPORT OSMutex
{
public:
    OSMutex();
    OSMutex(const OSMutex &) = delete;
    OSMutex &operator=(const OSMutex &) = delete;
    ~OSMutex();
    void Lock();
    void Unlock();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

class OSMutexLocker
{
public:
    explicit OSMutexLocker(OSMutex &m) : m_(m) { m_.Lock(); }
    ~OSMutexLocker() { m_.Unlock(); }
    OSMutexLocker(const OSMutexLocker &) = delete;
    OSMutexLocker &operator=(const OSMutexLocker &) = delete;

private:
    OSMutex &m_;
};
