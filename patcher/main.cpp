// velmar_patcher: brings the installation up to date (or starts a full installer) and restarts the
// main program. Exit code: 0 after a result, 1 after a confirmed stop, 0 when another updater runs.
#include "LogManager.h"
#include "PatcherApplication.h"
#include "PatcherUI.h"

int main(int argc, char** argv)
{
    PatcherApplication app(argc, argv);
    if (!app.AcquireSingleInstance())
        return 0; // another updater is at work: no window, no log (creating the log empties it)
    Singleton<LogManager>::Instance(true);

    int code = 0;
    {
        PatcherUI ui;
        code = ui.exec();
    }
    Singleton<LogManager>::Release();
    return code;
}
