// The module's entry points: OBS loads it on its Qt GUI thread (OBS's UI thread), after the
// application object exists; everything of the kit then runs on that thread.
#include "DockHook.h"
#include "VelmarObsHost.h"

#include <obs-module.h>

#include <QApplication>
#include <QThread>

OBS_DECLARE_MODULE()

namespace {

VelmarObsHost* g_module_host = nullptr;

} // namespace

MODULE_EXPORT const char* obs_module_name(void)
{
    return "Velmar";
}

MODULE_EXPORT const char* obs_module_description(void)
{
    return "Velmar streamer kit: the overlay plug-ins as sources";
}

bool obs_module_load(void)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        // The plug-ins are Qt widgets code: without OBS's Qt UI thread there is nothing to run them on.
        blog(LOG_WARNING, "[velmar-obs] not loaded: needs OBS's Qt application and its GUI thread");
        return false;
    }
    g_module_host = new VelmarObsHost;
    QString error;
    if (!g_module_host->Start(&error)) {
        blog(LOG_WARNING, "[velmar-obs] %s", qUtf8Printable(error));
        // Types already registered stay valid; the host keeps running for them.
    }
    // The dock's show report follows the plug-ins' votes and speech.
    VelmarObsDock::Install(&g_module_host->Plugins());
    return true;
}

void obs_module_unload(void)
{
    VelmarObsDock::Remove();
    delete g_module_host;
    g_module_host = nullptr;
}
