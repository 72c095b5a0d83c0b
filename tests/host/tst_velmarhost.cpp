// The host program itself, run headless as a user would run it.
#include "TestEnvironment.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString HostProgram()
{
    return VelmarTest::Program(QStringLiteral("velmar_host"));
}

int RunHost(const QStringList& args, QByteArray* out = nullptr)
{
    QProcess process;
    process.setProgram(HostProgram());
    process.setArguments(args);
    process.start();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (out)
        *out = process.readAllStandardOutput();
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
        QCOMPARE(RunHost({"--list", "--workdir", dir.path(), "--scene", dir.filePath("scene.json")}, &out), 0);
        QVERIFY(QString::fromUtf8(out).contains(QStringLiteral("Pollmark\t弹幕投票")));
    }

    void headlessRunWritesSnapshotsAndTheScene()
    {
        QTemporaryDir dir;
        QByteArray out;
        const int code = RunHost({"--headless", "--frames", "6", "--snapshot-every", "3", "--fps", "60", "--add",
                                     "Pollmark", "--scene", dir.filePath("scene.json"), "--snapshot-dir",
                                     dir.filePath("snaps")},
            &out);
        QCOMPARE(code, 0);
        const QStringList written = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(written, (QStringList{dir.filePath("snaps/frame_000003.png"), dir.filePath("snaps/frame_000006.png")}));
        const QImage last(dir.filePath("snaps/frame_000006.png"));
        QCOMPARE(last.size(), QSize(1920, 1080));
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
        const QImage reloaded(dir.filePath("again/frame_000001.png"));
        QVERIFY(qRed(reloaded.pixel(150, 300)) > 200);
    }

    void badInputIsRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("bad frame rate") << QStringList{"--fps", "0"} << 2;
        QTest::newRow("unknown class") << QStringList{"--headless", "--add", "NoSuchClass"} << 1;
    }
    void badInputIsRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QTemporaryDir dir;
        args << "--scene" << dir.filePath("scene.json") << "--snapshot-dir" << dir.filePath("s");
        QCOMPARE(RunHost(args), code);
    }
};

QTEST_GUILESS_MAIN(TestVelmarHost)
#include "tst_velmarhost.moc"
