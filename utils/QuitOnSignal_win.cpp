#include "QuitOnSignal.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace {

BOOL WINAPI onConsoleEvent(DWORD)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

void QuitOnSignal()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
