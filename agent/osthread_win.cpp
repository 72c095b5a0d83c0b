/*
 * Maps OSThread onto Win32 thread handles and OSMutex onto critical sections. A thread counts as
 * joinable while its handle is open; Join and Detach close it, and the destructor closes any
 * handle still open. The clock is GetTickCount64.
 */
#include "osthread.h"

#include <windows.h>

struct OSThread::Handle {
    HANDLE thread = nullptr;
    DWORD id = 0;
    bool started = false;
};

struct OSMutex::Handle {
    CRITICAL_SECTION section;
};

struct ThreadTrampoline {
    // Turns the Win32 entry signature into the private Run, which it reaches as a friend.
    static DWORD WINAPI Main(LPVOID arg)
    {
        OSThread::Run(static_cast<OSThread *>(arg));
        return 0;
    }
};

OSThread::OSThread() : handle_(new Handle) {}

OSThread::~OSThread()
{
    // Closing the handle does not stop the thread; it runs on, detached.
    if (handle_->thread)
        CloseHandle(handle_->thread);
}

void OSThread::Run(OSThread *self)
{
    self->Entry();  // `self` may be gone once Entry() returns (a detached engine frees itself)
}

bool OSThread::Start()
{
    if (handle_->started)
        return false;
    // The id is kept so that Join can tell when it is called from the thread itself.
    handle_->thread = CreateThread(nullptr, 0, &ThreadTrampoline::Main, this, 0, &handle_->id);
    if (!handle_->thread)
        return false;
    handle_->started = true;
    return true;
}

void OSThread::Join()
{
    // Called from the thread itself, Join does nothing rather than wait forever.
    if (handle_->thread && handle_->id != GetCurrentThreadId()) {
        WaitForSingleObject(handle_->thread, INFINITE);
        CloseHandle(handle_->thread);
        handle_->thread = nullptr;
    }
}

void OSThread::Detach()
{
    if (handle_->thread) {
        // Detaching on Windows is just closing the handle.
        CloseHandle(handle_->thread);
        handle_->thread = nullptr;
    }
}

bool OSThread::Started() const
{
    return handle_->started;
}

void OSThread::Sleep(unsigned milliseconds)
{
    ::Sleep(milliseconds);
}

uint64_t OSThread::Milliseconds()
{
    return GetTickCount64();
}

OSMutex::OSMutex() : handle_(new Handle)
{
    // The section must be initialised before any Lock.
    InitializeCriticalSection(&handle_->section);
}
OSMutex::~OSMutex()
{
    DeleteCriticalSection(&handle_->section);
}
void OSMutex::Lock()
{
    EnterCriticalSection(&handle_->section);
}
void OSMutex::Unlock()
{
    LeaveCriticalSection(&handle_->section);
}
