#include "BackgroundThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void LowerCurrentThreadPriority()
{
    // On Linux the nice value belongs to the thread (its task id), not to the whole process.
    constexpr int kNice = 5;
    const int tid = int(::syscall(SYS_gettid));
    const int now = ::getpriority(PRIO_PROCESS, id_t(tid));
    if (now < kNice)
        ::setpriority(PRIO_PROCESS, id_t(tid), kNice);
}
