// velmar_patcher: brings the installation up to date (or starts a full installer) and restarts the
// main program. Exit code: 0 after a result, 1 after a confirmed stop, 0 when another updater runs,
// 2 when it refuses to start: the installation belongs to the system's package manager or cannot be
// written by this user, or the user's folders for its log and downloads cannot be made.
#include "InstallGuard.h"
#include "KitFolders.h"
#include "KitTranslations.h"
#include "KitVersion.h"
#include "LogManager.h"
#include "PatchKeys.h"
#include "PatchSettings.h"
#include "PatchTransaction.h"
#include "PatcherApplication.h"
#include "PatcherShell.h"
#include "PatcherUI.h"

#include <QDir>

#include <cstdio>
#include <cstring>

namespace {

/// Shows why the updater cannot start, on the error stream and in a box (the updater is started by
/// the main program, where nobody reads its error stream).
int Refuse(const QString& why)
{
    std::fprintf(stderr, "velmar_patcher: %s\n", why.toLocal8Bit().constData());
    PatcherShell::Information(why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("velmar_patcher %s\n", KitVersion().toUtf8().constData());
            return 0;
        }
    }
    PatcherApplication app(argc, argv);
    KitTranslations::InstallQtChinese(); // Qt's own buttons and dialogs in Chinese, as the kit's
    if (!app.AcquireSingleInstance())
        return 0; // another updater is at work: no window, no log (creating the log empties it)
    QString error;
    if (!KitFolders::UseStateLog(&error)) {
        // Nowhere to log to: the box's line goes nowhere rather than beside the program.
        Singleton<LogManager>::Replace(new LogManager(QStringLiteral("/dev/null")));
        return Refuse(error);
    }

    // Downloads go to the user's cache unless the caller names a folder: never into the folder the
    // updater was started in.
    PatchSettings& settings = PatchSettings::Instance();
    if (settings.download_path.isEmpty()) {
        const QString cache = KitFolders::Make(KitFolders::UserFolder::Cache, &error);
        if (cache.isEmpty())
            return Refuse(error);
        settings.download_path = QDir(cache).filePath(QStringLiteral("downloads")) + QLatin1Char('/');
    }
    // Refused before the main program is closed and before anything is written.
    if (!settings.local_path.isEmpty()) {
        const QString refusal = InstallGuard::Refusal(settings.local_path, {settings.main_exe_name});
        if (!refusal.isEmpty()) {
            Singleton<LogManager>::Instance(true)->ToFile("main refused the installation %s",
                                                          settings.local_path.toLocal8Bit().constData());
            return Refuse(refusal);
        }
        // An update a crash interrupted is finished or undone before anything else, the main
        // program's start included.
        QString done;
        if (!PatchTransaction(settings.local_path).Recover(&done, &error))
            Singleton<LogManager>::Instance(true)->ToFile("main cannot recover the installation: %s",
                                                          error.toLocal8Bit().constData());
        else if (!done.isEmpty())
            Singleton<LogManager>::Instance(true)->ToFile("main %s", done.toLocal8Bit().constData());
    }
    // Who may sign an update is the user's setting (or the built-in keys), never the caller's.
    if (!PatchKeys::Load(&settings.trusted_keys, &error)) {
        Singleton<LogManager>::Instance(true)->ToFile("main %s", error.toLocal8Bit().constData());
        settings.trusted_keys.clear(); // nothing is trusted: every update is refused, with its reason
    }

    int code = 0;
    {
        PatcherUI ui;
        code = ui.exec();
    }
    Singleton<LogManager>::Release();
    return code;
}
