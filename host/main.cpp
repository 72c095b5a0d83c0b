// velmar_host: a small broadcast host that loads the overlay plug-ins and composes their scene.
// The live-room demo is a program of its own on the same core (demo/main.cpp).
#include "HeadlessRunner.h"
#include "HostApp.h"
#include "HostWindow.h"
#include "NetworkCheckConsole.h"
#include "SettingsFolder.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char** argv)
{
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
    // Before Init, which enters the working folder: relative paths are the caller's.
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
