// The host program itself, run headless as a user would run it.
#include "TestEnvironment.h"
#include "velmar_kit_build.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every RunHost call starts the velmar_host program, whose path this helper looks up by name
// through the test environment.
QString HostProgram()
{
    return VelmarTest::Program(QStringLiteral("velmar_host"));
}

/// Runs velmar_host; `noDisplay`: as over SSH, with no display of any kind named; `variables` added
/// to the environment.
int RunHost(const QStringList& args, QByteArray* out = nullptr, bool noDisplay = false, QByteArray* err = nullptr,
            const QMap<QString, QString>& variables = {})
{
    // Returns the program's exit code; -1 if it is still running after 60 s, or -2 if it ended
    // abnormally. Neither negative value can match any code a test expects.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With none of these three set, the child inherits no display and no platform choice from the
    // test's own environment. A run that needs a window must then fail on its own terms.
    if (noDisplay) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
    }
    // Inserted after the removals, so a caller's value replaces the system one, e.g. an XDG folder
    // pointed into a temporary directory.
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setProgram(HostProgram());
    process.setArguments(args);
    process.start();
    // On timeout the child is killed and briefly awaited, so it does not outlive the QProcess.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    // Both channels are read once the process has finished, from what QProcess buffered while it
    // ran.
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

} // namespace

class TestVelmarHost : public QObject {
    Q_OBJECT
private slots:
    void listsTheRegisteredClasses()
    {
        QTemporaryDir dir;
        QByteArray out;
        // The work folder and scene file lie in a temporary directory, so the listing run leaves
        // nothing behind. The expected line is the class name, a tab, then its display name.
        QCOMPARE(RunHost({"--list", "--workdir", dir.path(), "--scene", dir.filePath("scene.json")}, &out), 0);
        QVERIFY(QString::fromUtf8(out).contains(QStringLiteral("Pollmark\t弹幕投票")));
    }

    void headlessRunWritesSnapshotsAndTheScene()
    {
        QTemporaryDir dir;
        QByteArray out;
        // Six frames with a snapshot every third frame give exactly two files, frames 3 and 6.
        // Their names are padded to six digits, and the host prints each file's path on its own
        // line.
        const int code = RunHost({"--headless", "--frames", "6", "--snapshot-every", "3", "--fps", "60", "--add",
                                     "Pollmark", "--scene", dir.filePath("scene.json"), "--snapshot-dir",
                                     dir.filePath("snaps")},
            &out);
        QCOMPARE(code, 0);
        const QStringList written = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(written, (QStringList{dir.filePath("snaps/frame_000003.png"), dir.filePath("snaps/frame_000006.png")}));
        const QImage last(dir.filePath("snaps/frame_000006.png"));
        QCOMPARE(last.size(), QSize(1920, 1080));
        // This point lies inside the light vote card. The point checked below lies outside it, on
        // the black background of the 1920x1080 frame.
        const QRgb card = last.pixel(150, 300); // the vote card at the origin, natural size
        QVERIFY(qRed(card) > 200 && qGreen(card) > 200 && qBlue(card) > 200);
        QCOMPARE(last.pixel(1000, 500), qRgb(0, 0, 0));

        QFile scene(dir.filePath("scene.json"));
        QVERIFY(scene.open(QIODevice::ReadOnly));
        QVERIFY(scene.readAll().contains("\"class\": \"Pollmark\""));

        // The saved scene is loaded again on the next start.
        QCOMPARE(RunHost({"--headless", "--frames", "1", "--scene", dir.filePath("scene.json"), "--snapshot-dir",
                     dir.filePath("again")}),
            0);
        // The second run adds no class, so a light pixel here can only come from the scene saved
        // by the first run.
        const QImage reloaded(dir.filePath("again/frame_000001.png"));
        QVERIFY(qRed(reloaded.pixel(150, 300)) > 200);
    }

    void startsWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // Expected output and errors are matched by containment, so an empty string accepts
        // anything on that channel.
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "--headless" << "";
        // The project version the build was configured with.
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "velmar_host " VELMAR_KIT_VERSION "\n" << "";
        QTest::newRow("option error") << QStringList{"--fps", "x"} << 2 << "" << "fps";
        QTest::newRow("--list") << QStringList{"--list"} << 0 << "Pollmark\t弹幕投票" << "";
        // With no arguments the host opens a window; without a display it must exit with 1 and say
        // so.
        QTest::newRow("a window") << QStringList{} << 1 << "" << "no display";
    }
    void startsWithoutADisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir dir;
        // Every row also gets a temporary work folder and scene, whatever its own arguments are.
        args << "--workdir" << dir.path() << "--scene" << dir.filePath("scene.json");
        QByteArray stdOut, stdErr;
        QCOMPARE(RunHost(args, &stdOut, true, &stdErr), code);
        QVERIFY2(QString::fromUtf8(stdOut).contains(out), stdOut.constData());
        QVERIFY2(QString::fromUtf8(stdErr).contains(err), stdErr.constData());
        QVERIFY2(!stdErr.contains("xcb"), stdErr.constData()); // never the window system's abort
    }

    void saysWhichOfItsFoldersCannotBeMade_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        // Each of the user's folders below a file, so it cannot be made.
        QTest::newRow("the log") << "XDG_STATE_HOME" << QStringList{"--list"} << "cannot create the log folder";
        QTest::newRow("the scene's") << "XDG_CONFIG_HOME" << QStringList{"--list"} << "cannot create the settings folder";
        QTest::newRow("the snapshots'") << "XDG_DATA_HOME" << QStringList{"--headless", "--frames", "1"}
                                        << "cannot create the data folder";
    }
    void saysWhichOfItsFoldersCannotBeMade()
    {
        QFETCH(QString, variable);
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // All three folders start inside the temporary directory. The one under test is then
        // replaced by the path of a plain file, and velmar_host cannot be created below a file.
        QMap<QString, QString> variables{{"XDG_STATE_HOME", dir.filePath("state")}, {"XDG_CONFIG_HOME", dir.filePath("config")},
                                         {"XDG_DATA_HOME", dir.filePath("data")}};
        variables.insert(variable, dir.filePath("blocker"));
        QByteArray err;
        QCOMPARE(RunHost(args, nullptr, true, &err, variables), 1);
        // E.g. "cannot create the log folder <tmp>/blocker/velmar_host: ", followed by the
        // system's reason.
        const QString expected = said + QStringLiteral(" %1/velmar_host: ").arg(dir.filePath("blocker"));
        QVERIFY2(QString::fromUtf8(err).contains(expected), err.constData());
    }

    void badInputIsRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        // Rejected option values end with 2, while refusals once the options are accepted end with
        // 1.
        QTest::newRow("bad frame rate") << QStringList{"--fps", "0"} << 2;
        QTest::newRow("unknown class") << QStringList{"--headless", "--add", "NoSuchClass"} << 1;
        QTest::newRow("unknown route") << QStringList{"--headless", "--route", "satellite"} << 2;
        // Going live needs a signed-in streamer; headless that is --user.
        QTest::newRow("going live signed out") << QStringList{"--headless", "--go-live"} << 1;
    }
    void badInputIsRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QTemporaryDir dir;
        // The scene and snapshots go to a temporary directory, so rows that do get past their
        // checks write nothing elsewhere.
        args << "--scene" << dir.filePath("scene.json") << "--snapshot-dir" << dir.filePath("s");
        QCOMPARE(RunHost(args), code);
    }
};

QTEST_GUILESS_MAIN(TestVelmarHost)
#include "tst_velmarhost.moc"
