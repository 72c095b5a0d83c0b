// velmar_host: a small broadcast host that loads the overlay plug-ins and composes their scene.
#include "HeadlessRunner.h"
#include "HostApp.h"
#include "HostWindow.h"
#include "LogManager.h"
#include "QuitOnSignal.h"
#include "SettingsFolder.h"
#include "demo/DemoDirector.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

namespace {

/// The demo's folder and its log; paths are made absolute before the host changes folder.
bool PrepareDemo(HostOptions& options, QString* error)
{
    options.demo.outDir = QDir(options.demo.outDir).absolutePath();
    if (!QDir().mkpath(options.demo.outDir)) {
        *error = QStringLiteral("cannot create the output folder ") + options.demo.outDir;
        return false;
    }
    const QDir out(options.demo.outDir);
    Singleton<LogManager>::Replace(new LogManager(out.filePath(QStringLiteral("log.txt"))));
    // A fresh scene each run: the demo builds it.
    options.sceneFile = out.filePath(QStringLiteral("scene.json"));
    QFile::remove(options.sceneFile);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer started;
    started.start();
    // Without a display the widgets still work, drawn off screen. QT_QPA_PLATFORM, when set, is
    // the caller's choice and wins.
    if (HostOptions::WantsHeadless(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmar_host"));

    HostOptions options;
    QString error;
    if (!options.Parse(QApplication::arguments(), &error)) {
        QTextStream(stderr) << error << '\n';
        return error.startsWith(QLatin1String("Usage")) ? 0 : 2;
    }
    if (!options.configDir.isEmpty()) {
        options.configDir = QDir(options.configDir).absolutePath();
        if (!UseSettingsFolder(options.configDir)) {
            QTextStream(stderr) << "cannot create the settings folder " << options.configDir << '\n';
            return 1;
        }
    }
    if (options.demo.enabled) {
        if (!PrepareDemo(options, &error)) {
            QTextStream(stderr) << error << '\n';
            return 1;
        }
        QuitOnSignal();
        // Plug-in dialogs come and go; only the end of the demo ends the program.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    // Before Init, which enters the working folder: relative paths are the caller's.
    if (options.platform.HasAddresses() && !PlatformSession::Configure(options.platform, &error)) {
        QTextStream(stderr) << error << '\n';
        return 1;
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
    if (options.demo.enabled) {
        DemoDirector director(host, started);
        return director.Run();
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
