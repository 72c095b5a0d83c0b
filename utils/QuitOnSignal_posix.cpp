/*
 * Routes SIGINT and SIGTERM to the caller's quit function, or to QCoreApplication::quit when none
 * is given.
 */
#include "QuitOnSignal.h"

#include "SignalPipe.h"

#include <QCoreApplication>

#include <csignal>

void QuitOnSignal(std::function<void()> quit)
{
    // Set only when RunOnSignals succeeds, so a failed install can be tried again by a later call.
    static bool installed = false;
    if (installed)
        return;
    installed = RunOnSignals({SIGINT, SIGTERM}, [quit = std::move(quit)] {
        if (quit)
            quit();
        else
            QCoreApplication::quit();
    });
}
