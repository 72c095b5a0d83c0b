// The test-support library itself: private settings and log, the program folder, the waits, and
// each private server started, reached, and gone with its whole process group after Stop.
#include "BlockingWaits.h"
#include "LogManager.h"
#include "NestedLoopProbe.h"
#include "PrivateServer.h"
#include "SignalWaits.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QtTest>

namespace {

// Alive and not a zombie waiting to be reaped.
bool ProcessAlive(qint64 pid)
{
    // The state letter follows the command name in parentheses, and that name may itself hold ')'
    // or spaces, so the last ')' is searched. For "812 (sleep) Z 1 ..." the character two past it
    // is 'Z': reported dead. A process already reaped has no stat file and counts as dead too.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end > 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
}

bool XDisplayReachable(const QString& display)
{
    QLocalSocket socket;
    // A display ":5" is served on the socket /tmp/.X11-unix/X5; mid(1) drops the colon.
    socket.connectToServer(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1));
    return socket.waitForConnected(2000);
}

QString Pactl(const QString& server, const QStringList& arguments, int* exitCode)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), server} + arguments);
    // A pactl that hangs is killed and reaped, and gives exit code -1 with empty output, as a
    // crash does, so callers see a failure either way.
    if (!pactl.waitForFinished(10000)) {
        pactl.kill();
        pactl.waitForFinished();
        *exitCode = -1;
        return QString();
    }
    *exitCode = pactl.exitStatus() == QProcess::NormalExit ? pactl.exitCode() : -1;
    return QString::fromLocal8Bit(pactl.readAllStandardOutput());
}

/// A server made from any program, for the start and stop rules themselves.
class ScriptServer : public VelmarTest::PrivateServer {
public:
    // Start's ready text, trimmed, becomes the address: the scripts below write one line to
    // descriptor 3, and the newline ends the wait.
    ScriptServer(const QString& program, const QStringList& arguments, int timeoutMs)
        : PrivateServer("VELMAR_SCRIPT_SERVER")
    {
        Launch launch;
        launch.program = program;
        // This package name appears in the "not installed" error checked in startFailures.
        launch.package = QStringLiteral("none");
        launch.arguments = arguments;
        launch.ready_until = "\n";
        launch.start_timeout_ms = timeoutMs;
        SetAddress(QString::fromLatin1(Start(launch).trimmed()));
    }
};

// The static count shows directly whether Replace deleted an instance or kept it.
struct Counted : Singleton<Counted> {
    static int alive;
    int tag = 0;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
};
int Counted::alive = 0;

} // namespace

class TestSupportTest : public QObject {
    Q_OBJECT
private slots:
    // Every test below runs on private settings and log; logReadsAsWritten needs the log to exist,
    // since it calls ToFile on Instance(false) unchecked.
    void initTestCase() { VelmarTest::UsePrivateEnvironment(); }

    void settingsAreFreshAndPrivate()
    {
        // Each call yields a new config-N folder, so the settings file written below must land
        // inside it.
        const QString first = VelmarTest::UsePrivateSettings();
        QVERIFY(first.startsWith(VelmarTest::PrivateDir()));
        QCOMPARE(qEnvironmentVariable("XDG_CONFIG_HOME"), first);
        {
            QSettings settings(QStringLiteral("Velmar"), QStringLiteral("Probe"));
            settings.setValue(QStringLiteral("key"), 7);
            settings.sync();
            QVERIFY2(QFileInfo(settings.fileName()).absoluteFilePath().startsWith(first),
                     qPrintable(settings.fileName()));
            QVERIFY(QFile::exists(settings.fileName()));
        }
        // Owner-only: settings may hold tokens.
        QCOMPARE(QFile::permissions(first) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        // The second call switches to another fresh folder, so the key written into the first must
        // be invisible.
        const QString second = VelmarTest::UsePrivateSettings();
        QVERIFY(second != first);
        QSettings again(QStringLiteral("Velmar"), QStringLiteral("Probe"));
        QVERIFY(!again.contains(QStringLiteral("key")));
    }

    void logReadsAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("latin") << QStringLiteral("plain line 42");
        QTest::newRow("chinese") << QStringLiteral("主播 下一局玩什么英雄？");
        QTest::newRow("percent and quotes") << QStringLiteral("100% \"done\" 'ok'");
    }

    void logReadsAsWritten()
    {
        QFETCH(QString, text);
        // Emptying first leaves only this row's line, which the single-newline count checks; the
        // Chinese and quote rows show the text is not re-encoded or treated as a format.
        VelmarTest::ClearLog();
        QCOMPARE(VelmarTest::LogText(), QString());
        // The log's format argument is text in the local 8-bit code page (UTF-8 here).
        Singleton<LogManager>::Instance(false)->ToFile("%s", text.toLocal8Bit().constData());
        const QString log = VelmarTest::LogText();
        QVERIFY2(log.endsWith(text + QLatin1Char('\n')), qPrintable(log));
        QCOMPARE(log.count(QLatin1Char('\n')), 1);
    }

    void singletonReplaceOwnsTheInstance()
    {
        auto* first = new Counted;
        first->tag = 1;
        Singleton<Counted>::Replace(first);
        QCOMPARE(Singleton<Counted>::Instance(false), first);
        // Replacing with the installed pointer itself must not delete it; otherwise Instance would
        // return a freed object.
        Singleton<Counted>::Replace(first); // the same one again: kept, not deleted
        QCOMPARE(Counted::alive, 1);
        auto* second = new Counted;
        Singleton<Counted>::Replace(second);
        QCOMPARE(Counted::alive, 1); // the first was deleted
        // Even when Instance is called with true, it must hand back the installed object rather
        // than another one.
        QCOMPARE(Singleton<Counted>::Instance(true), second);
        Singleton<Counted>::Replace(nullptr);
        QCOMPARE(Counted::alive, 0);
        QVERIFY(!Singleton<Counted>::Instance(false));
    }

    void programsFoundWithoutEnvironment()
    {
        // qgetenv returns a null array for an unset variable, so isNull below tells "unset" from
        // "set to empty" and restores only what existed.
        const QByteArray saved = qgetenv("VELMAR_BIN_DIR");
        qunsetenv("VELMAR_BIN_DIR");
        // This test program is itself one of the build's programs.
        const QString fromBuild = QFileInfo(VelmarTest::BinDir()).canonicalFilePath();
        const QString source = VelmarTest::SourceDir();
        if (!saved.isNull())
            qputenv("VELMAR_BIN_DIR", saved);
        // With the variable gone, BinDir falls back to the compiled-in folder, which must be this
        // program's own; canonical paths compare through symlinks.
        QCOMPARE(fromBuild, QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
        QVERIFY(QFile::exists(VelmarTest::Program(QStringLiteral("tst_testsupport"))));
        QVERIFY(QFile::exists(source + QStringLiteral("/tests/common/tst_testsupport.cpp")));
    }

    void waitForCount()
    {
        QTimer ticker;
        // Ticks of 5 ms reach three well inside 5 s; the second spy watches a timer never started,
        // so a 50 ms wait for one signal must return false.
        ticker.setInterval(5);
        QSignalSpy ticks(&ticker, &QTimer::timeout);
        ticker.start();
        QVERIFY(VelmarTest::WaitForCount(ticks, 3, 5000));
        ticker.stop();
        QTimer silent;
        QSignalSpy none(&silent, &QTimer::timeout);
        QVERIFY(!VelmarTest::WaitForCount(none, 1, 50));
    }

    // The probe tells a handler that runs a loop of its own (or a blocking wait) from one that
    // returns to the loop that called it, however the test itself waits.
    void nestedLoopProbe_data()
    {
        // Handler kinds: 0 returns at once, 1 spins a QEventLoop, 2 calls processEvents, 3 enters
        // a BlockingWaits scope; only 0 must leave the probe clean.
        QTest::addColumn<int>("handler"); // 0 returns, 1 runs a QEventLoop, 2 processEvents, 3 a wait
        QTest::addColumn<bool>("clean");
        QTest::newRow("handler returns") << 0 << true;
        QTest::newRow("handler runs an event loop") << 1 << false;
        QTest::newRow("handler calls processEvents") << 2 << false;
        QTest::newRow("handler waits for the platform") << 3 << false;
    }

    void nestedLoopProbe()
    {
        QFETCH(int, handler);
        QFETCH(bool, clean);
        VelmarTest::NestedLoopProbe probe;
        bool done = false;
        // The handler runs from a zero timer delivered by the loop QTRY_VERIFY spins, so the probe
        // sees it called from the test's own waiting.
        QTimer::singleShot(0, this, [&] {
            if (handler == 1) {
                QEventLoop loop;
                // The nested loop quits on its first pass; merely entering it is what row 1 must
                // reveal.
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
                loop.exec();
            } else if (handler == 2) {
                // A queued zero timer gives processEvents(WaitForMoreEvents) an event to return on
                // instead of blocking.
                QTimer::singleShot(0, this, [] {});
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            } else if (handler == 3) {
                // The scope is opened and left without waiting on anything; entering it alone must
                // mark the probe unclean.
                const BlockingWaits::Scope wait;
            }
            done = true;
        });
        QTRY_VERIFY(done);
        QCOMPARE(probe.Clean(), clean);
    }

    void windowAnsweredWhenShown()
    {
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("probe_dialog"));
        // The action runs inside dialog.exec(), so done(5) makes exec return 5. A failing QVERIFY
        // here leaves only the lambda, and the Answered check below still catches an action that
        // never ran.
        VelmarTest::WindowAnswerer answer(QStringLiteral("probe_dialog"), [](QWidget* w) {
            QVERIFY(w->isVisible());
            static_cast<QDialog*>(w)->done(5);
        });
        QCOMPARE(dialog.exec(), 5);
        QVERIFY(answer.Answered());
    }

    void unansweredModalClosedAfterTimeout()
    {
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("unexpected"));
        // The names differ, so the action never runs; after 200 ms the answerer closes the open
        // modal and exec returns Rejected instead of hanging the test.
        VelmarTest::WindowAnswerer answer(
            QStringLiteral("expected"), [](QWidget*) {}, 200);
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(!answer.Answered());
    }

    void xServer()
    {
        // Pid and display outlive the scope so they can be checked after the server's destructor
        // has stopped it.
        qint64 pid = 0;
        QString display;
        {
            VelmarTest::PrivateXServer x;
            QVERIFY2(x.IsRunning(), qPrintable(x.Error()));
            QCOMPARE(x.Variable(), QByteArray("DISPLAY"));
            display = x.Address();
            QVERIFY2(QRegularExpression(QStringLiteral("^:\\d+$")).match(display).hasMatch(), qPrintable(display));
            QVERIFY(XDisplayReachable(display));
            pid = x.ProcessId();
        }
        // Leaving the scope must end the X server: its process gone (a zombie counts as gone) and
        // its socket refusing connections.
        QVERIFY(!ProcessAlive(pid));
        QVERIFY(!XDisplayReachable(display));
    }

    void pulseAudioWithNullSink()
    {
        // pulseaudio-utils is in the kit's dependency list: its absence fails, it is not skipped.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty(),
                 "pactl is not installed: install the packages listed in deps/apt.txt (pulseaudio-utils)");
        VelmarTest::PrivatePulseAudio sound;
        QVERIFY2(sound.IsRunning(), qPrintable(sound.Error()));
        QCOMPARE(sound.Variable(), QByteArray("PULSE_SERVER"));
        // The sound server's socket sits under the temporary folder, not the user's session.
        QVERIFY(sound.Address().startsWith(QStringLiteral("unix:") + QDir::tempPath()));
        int code = 0;
        const QString sinks =
            Pactl(sound.Address(), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &code);
        QCOMPARE(code, 0);
        // The null sink must exist and be the default, both read back through pactl.
        QVERIFY2(sinks.contains(QLatin1String(VelmarTest::PrivatePulseAudio::kSinkName)), qPrintable(sinks));
        const QString info = Pactl(sound.Address(), {QStringLiteral("info")}, &code);
        QVERIFY2(
            info.contains(QStringLiteral("Default Sink: ") + QLatin1String(VelmarTest::PrivatePulseAudio::kSinkName)),
            qPrintable(info));
        const qint64 pid = sound.ProcessId();
        sound.Stop();
        QVERIFY(!sound.IsRunning());
        QVERIFY(!ProcessAlive(pid));
        // Once stopped, pactl against the old address must fail; its exit code is non-zero or -1.
        Pactl(sound.Address(), {QStringLiteral("info")}, &code);
        QVERIFY(code != 0);
    }

    void sessionBus()
    {
        VelmarTest::PrivateSessionBus bus;
        QVERIFY2(bus.IsRunning(), qPrintable(bus.Error()));
        QCOMPARE(bus.Variable(), QByteArray("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY2(bus.Address().startsWith(QStringLiteral("unix:path=") + QDir::tempPath()), qPrintable(bus.Address()));
        {
            // A named connection stays registered after this object goes away, so
            // disconnectFromBus below closes it before the bus is stopped.
            QDBusConnection connection = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("probe"));
            QVERIFY2(connection.isConnected(), qPrintable(connection.lastError().message()));
            QVERIFY(connection.registerService(QStringLiteral("org.velmar.Probe")));
            const QStringList names = connection.interface()->registeredServiceNames().value();
            QVERIFY2(names.contains(QStringLiteral("org.velmar.Probe")), qPrintable(names.join(',')));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        const qint64 pid = bus.ProcessId();
        bus.Stop();
        QVERIFY(!ProcessAlive(pid));
        // A new name keeps the cached "probe" connection from being reused; connecting to a
        // stopped bus must fail.
        QDBusConnection after = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("after"));
        QVERIFY(!after.isConnected());
        QDBusConnection::disconnectFromBus(QStringLiteral("after"));
    }

    void exportSetsTheVariable()
    {
        // The ready line "here" goes to descriptor 3; exec sleep keeps the server running while it
        // is checked.
        ScriptServer server(QStringLiteral("sh"),
                            {QStringLiteral("-c"), QStringLiteral("echo here >&3; exec sleep 60")}, 5000);
        QVERIFY2(server.IsRunning(), qPrintable(server.Error()));
        QCOMPARE(server.Address(), QStringLiteral("here"));
        server.ExportToEnvironment();
        QCOMPARE(qgetenv("VELMAR_SCRIPT_SERVER"), QByteArray("here"));
        // Unset so later tests run without the variable.
        qunsetenv("VELMAR_SCRIPT_SERVER");
    }

    // Everything the server started goes with it, not only the process started first.
    void stopEndsTheWholeGroup()
    {
        ScriptServer server(QStringLiteral("sh"),
                            {QStringLiteral("-c"), QStringLiteral("sleep 60 & echo $! >&3; wait")}, 5000);
        QVERIFY2(server.IsRunning(), qPrintable(server.Error()));
        const qint64 child = server.Address().toLongLong();
        QVERIFY(child > 0);
        QVERIFY(ProcessAlive(child));
        server.Stop();
        // Ending and reaping take a moment, so the check is retried for up to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessAlive(child), 5000);
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("error");
        // Each error is matched as a prefix, since more text may follow it.
        QTest::newRow("program missing") << "velmar-no-such-server" << QStringList() << 5000
                                         << "velmar-no-such-server is not installed (Debian package none";
        QTest::newRow("ends before ready")
            << "sh" << QStringList{"-c", "echo broken config >&2; exit 3"} << 5000
            << "sh ended before it was ready (exit code 3); its output ends with:\nbroken config";
        QTest::newRow("never ready") << "sh" << QStringList{"-c", "exec sleep 60"} << 300
                                     << "sh was not ready within 300 ms";
    }

    void startFailures()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, timeoutMs);
        QFETCH(QString, error);
        QElapsedTimer clock;
        clock.start();
        ScriptServer server(program, arguments, timeoutMs);
        QVERIFY(!server.IsRunning());
        QVERIFY2(server.Error().startsWith(error), qPrintable(server.Error()));
        QVERIFY(server.Address().isEmpty());
        // Even "never ready", which waits its 300 ms and then stops the server, must finish within
        // its timeout plus 5 s.
        QVERIFY(clock.elapsed() < timeoutMs + 5000); // the start wait is bounded and the stop after it too
    }
};

QTEST_MAIN(TestSupportTest)
#include "tst_testsupport.moc"
