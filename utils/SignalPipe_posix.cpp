/*
 * Turns POSIX signals into event-loop calls. Each RunOnSignals call opens its own pipe and points
 * the listed signals' slots in g_writeFd at its write end. It then watches the read end with a
 * QSocketNotifier whose slot calls the handler once per byte read.
 */
#include "SignalPipe.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

namespace {

/// The write end of the pipe of each handled signal, set before its handler is installed.
volatile sig_atomic_t g_writeFd[NSIG];

void OnSignal(int signal)
{
    const char byte = 1;
    // write is async-signal-safe. On a full non-blocking pipe it fails, and that delivery is
    // dropped instead of stalling inside the signal.
    ssize_t ignored = ::write(g_writeFd[signal], &byte, 1);
    (void)ignored;
}

} // namespace

bool RunOnSignals(std::initializer_list<int> signalNumbers, std::function<void()> handler)
{
    int fds[2];
    if (!QCoreApplication::instance() || ::pipe(fds) != 0)
        return false;
    // Close-on-exec keeps child processes from inheriting the pipe, and non-blocking mode means
    // neither the signal handler nor the drain loop ever waits.
    for (int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = fds[0], handler = std::move(handler)] {
        char buf[16];
        ssize_t n;
        // Drains everything pending, so one activation handles several deliveries. The loop ends
        // when the non-blocking read finds the pipe empty.
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n; ++i)
                handler();
        }
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (int signal : signalNumbers) {
        // Numbers outside 1..NSIG-1 are skipped, and the call still returns true.
        if (signal <= 0 || signal >= NSIG)
            continue;
        g_writeFd[signal] = fds[1];
        ::sigaction(signal, &action, nullptr);
    }
    return true;
}
