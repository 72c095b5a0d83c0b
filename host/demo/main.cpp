// velmar_demo: plays a live room on the broadcast host (see DemoDirector). run-demo starts it
// next to the platform simulator; ./kit demo starts run-demo.
#include "DemoDirector.h"
#include "DemoOptions.h"
#include "DemoSoakFaults.h"
#include "HostApp.h"
#include "KitTranslations.h"
#include "KitVersion.h"
#include "LiveDemo.h"
#include "LogManager.h"
#include "SettingsFolder.h"
#include "QuitOnSignal.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

namespace {

/// Makes the paths absolute before the host changes folder, creates the output folder and sends
/// the process log there.
bool PrepareOutput(DemoOptions& demo, HostOptions& host, QString* error)
{
    demo.outDir = QDir(demo.outDir).absolutePath();
    if (!QDir().mkpath(demo.outDir)) {
        *error = QStringLiteral("cannot create the output folder ") + demo.outDir;
        return false;
    }
    host.sceneFile = QDir(host.sceneFile).absolutePath();
    host.configDir = QDir(host.configDir).absolutePath();
    host.workDir = QDir(host.workDir).absolutePath();
    QFile::remove(host.sceneFile); // a fresh scene each run: the demo builds it
    Singleton<LogManager>::Replace(new LogManager(QDir(demo.outDir).filePath(QStringLiteral("log.txt"))));
    return true;
}

/// run-demo's last step: "velmar_demo --merge-ingest <report.json> --out <dir>" adds what the
/// simulator's ingest received, and what its audience sent, to the summary of the run in <dir>.
/// -1 when not asked for.
int MergeIngest(int argc, char** argv)
{
    if (argc < 2 || QByteArray(argv[1]) != "--merge-ingest")
        return -1;
    if (argc != 5 || QByteArray(argv[3]) != "--out") {
        QTextStream(stderr) << "usage: velmar_demo --merge-ingest <report.json> --out <dir>\n";
        return 2;
    }
    QString error;
    if (!LiveDemo::MergeIngestReport(QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[2]), &error)
        || !DemoSoakFaults::MergeAudience(QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[2]), &error)) {
        QTextStream(stderr) << "velmar_demo: " << error << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer started;
    started.start();
    const int merged = MergeIngest(argc, argv);
    if (merged >= 0)
        return merged;
    // The options first, before any window system is touched: --help, --version and a bad option
    // answer without a display and without starting Qt WebEngine.
    HostOptions host;
    DemoOptions demo;
    {
        QCoreApplication parsing(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("velmar_demo"));
        QString error;
        if (!demo.Parse(QCoreApplication::arguments(), host, &error)) {
            const bool help = error.startsWith(QLatin1String("Usage"));
            QTextStream(help ? stdout : stderr) << error << '\n';
            return help ? 0 : 2;
        }
        if (demo.showVersion) {
            QTextStream(stdout) << QCoreApplication::applicationName() << ' ' << KitVersion() << '\n';
            return 0;
        }
    }
    // Without a display the widgets still work, drawn off screen. QT_QPA_PLATFORM, when set, is
    // the caller's choice and wins. Headless, no OpenGL is set up: Qt WebEngine (linked for the
    // login window) would otherwise make a context on the X display the music player uses.
    // With a window the streamer signs in through the login window, whose captcha page shares
    // its OpenGL context with the application's.
    if (DemoOptions::WantsHeadless(argc, argv)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    } else {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmar_demo"));
    KitTranslations::InstallQtChinese(); // Qt's own buttons and dialogs in Chinese, as the kit's
    // Plug-in dialogs come and go; only the end of the demo ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    QString error;
    if (!PrepareOutput(demo, host, &error)) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    if (!UseSettingsFolder(host.configDir)) {
        QTextStream(stderr) << "cannot create the settings folder " << host.configDir << '\n';
        return 1;
    }
    // Relative paths in the options are the caller's (the working folder is never changed).
    if (host.platform.HasAddresses() && !PlatformSession::Configure(host.platform, &error)) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    HostApp app;
    if (!app.Init(host, &error)) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    DemoDirector director(app, demo, started);
    // Ctrl-C and SIGTERM end the run the normal way, summary included.
    QuitOnSignal([&director]() { director.Finish(); });
    return director.Run();
}
