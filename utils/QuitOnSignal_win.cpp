/*
 * Registers a console control handler that queues the stored quit function, or
 * QCoreApplication::quit, onto the application object's thread.
 */
#include "QuitOnSignal.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace {

std::function<void()> g_quit;

BOOL WINAPI onConsoleEvent(DWORD)
{
    // A thread of the console's: hand over to the GUI thread.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [] {
                if (g_quit)
                    g_quit();
                else
                    QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    }
    // TRUE reports the event as handled, so the system does not pass it on to the next handler.
    return TRUE;
}

} // namespace

void QuitOnSignal(std::function<void()> quit)
{
    // Each call replaces the function that the queued lambda reads when it runs.
    g_quit = std::move(quit);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
