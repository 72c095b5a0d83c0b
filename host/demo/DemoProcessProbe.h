#pragma once

#include <QString>

/// What the soak run reads about processes of this machine, and the one request it makes of the
/// simulator. Linux reads /proc; elsewhere a null backend knows nothing (every figure -1, no
/// request delivered).
namespace DemoProcessProbe {

struct Usage {
    qint64 rssKb = -1;       ///< resident set size, KiB
    double cpuSeconds = -1;  ///< user + system CPU time since the process started
};

/// The process's memory and CPU time now; -1 fields when it cannot be read (gone, not ours).
Usage Read(qint64 pid);
/// CPU time of the process's main thread (its GUI thread) and how long it waited, runnable, for a
/// processor (the scheduler's run-queue time), both in ns since it started; -1 when unknown. Wait
/// time that grows while a frame takes long says the frame was slow because the processors were
/// busy with other work, not because of its own.
struct ThreadTimes {
    qint64 cpuNs = -1;
    qint64 waitNs = -1;
};
ThreadTimes MainThreadTimes(qint64 pid);
/// Open file descriptors and threads of the process; -1 when unknown. A long run whose counts
/// grow leaks sockets, files or threads.
int OpenFiles(qint64 pid);
int Threads(qint64 pid);
/// The machine's one-minute load average; -1 when unknown.
double LoadAverage();
/// Number of processors online; 0 when unknown.
int Processors();
/// True when `pid` runs the program named `name` (its executable's file name), so that a pid
/// taken from a file is never sent a request meant for someone else.
bool Runs(qint64 pid, const QString& name);
/// Asks the simulator `pid` to crash its chat service (SIGUSR1). False when not delivered.
bool RequestChatCrash(qint64 pid);

} // namespace DemoProcessProbe
