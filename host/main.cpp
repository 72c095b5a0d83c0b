// velmar_host: a small broadcast host that loads the overlay plug-ins and composes their scene.
// The live-room demo is a program of its own on the same core (demo/main.cpp).
#include "HeadlessRunner.h"
#include "HostApp.h"
#include "HostWindow.h"
#include "KitFolders.h"
#include "KitTranslations.h"
#include "KitVersion.h"
#include "NetworkCheckConsole.h"
#include "SettingsFolder.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

namespace {

/// Whether a window can be shown at all: on X11 and Wayland systems without a display (SSH, CI) Qt's
/// platform plug-in would abort instead of saying so. QT_QPA_PLATFORM, when set, is the caller's choice.
bool CanShowWindows()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    // The options first, before any window system is touched: --help, a bad option, --list and
    // --speed-test work over SSH too.
    HostOptions options;
    {
        QCoreApplication parsing(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("velmar_host"));
        QString error;
        if (!options.Parse(QCoreApplication::arguments(), &error)) {
            const bool help = error.startsWith(QLatin1String("Usage"));
            QTextStream(help ? stdout : stderr) << error << '\n';
            return help ? 0 : 2;
        }
        if (options.showVersion) {
            QTextStream(stdout) << QCoreApplication::applicationName() << ' ' << KitVersion() << '\n';
            return 0;
        }
    }
    const bool needsWindow = !options.headless && !options.listClasses && !options.speedTest;
    if (needsWindow && !CanShowWindows()) {
        QTextStream(stderr) << "velmar_host: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                               "use --headless, --list or --speed-test, or run it where a display is\n";
        return 1;
    }
    // Without a window the widgets still work, drawn off screen, and no OpenGL is set up (Qt
    // WebEngine, linked for the login window, would otherwise make a context on any X display).
    if (!needsWindow) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    }
    // The login window's captcha page (Qt WebEngine) shares its OpenGL context with the
    // application's. Only a window needs it: without one no OpenGL is set up at all.
    if (needsWindow)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmar_host"));
    // Qt's own buttons and dialogs speak the kit's language (a missing catalog is logged, not fatal).
    KitTranslations::InstallQtChinese();

    QString error;
    // The log goes to the user's state folder before anything is logged: never beside the program,
    // which may lie in a read-only /usr, nor into the folder the program was started in.
    if (!KitFolders::UseStateLog(&error)) {
        QTextStream(stderr) << "velmar_host: " << error << '\n';
        return 1;
    }
    if (!options.configDir.isEmpty()) {
        options.configDir = QDir(options.configDir).absolutePath();
        if (!UseSettingsFolder(options.configDir)) {
            QTextStream(stderr) << "cannot create the settings folder " << options.configDir << '\n';
            return 1;
        }
    }
    // Relative paths in the options are the caller's (the working folder is never changed).
    if (options.platform.HasAddresses() && !PlatformSession::Configure(options.platform, &error)) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    if (options.speedTest) {
        QTextStream out(stdout);
        return RunNetworkCheckConsole(out);
    }
    HostApp host;
    if (!host.Init(options, &error)) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    if (options.listClasses) {
        QTextStream out(stdout);
        for (const QString& line : host.ClassList())
            out << line << '\n';
        return 0;
    }
    if (options.headless) {
        HeadlessRunner runner(host);
        const int code = runner.Run();
        QTextStream out(stdout);
        for (const QString& path : runner.Written())
            out << path << '\n';
        return code;
    }
    HostWindow window(host);
    window.resize(1280, 600);
    window.show();
    host.Driver().Start();
    return application.exec();
}
