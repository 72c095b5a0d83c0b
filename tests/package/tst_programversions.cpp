// Every program the kit ships answers --version with the kit's one version: the project version of
// the top-level CMakeLists.txt, which the packages and the updater report too. Each program of this
// build's bin/ is run with --version, without a display, and must print "<program> <version>" as its
// only line and exit with 0 (help2man reads that line into the man pages).
#include "TestEnvironment.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

namespace {

/// The version as CMake configured it, handed in independently of the programs' own code.
const QString kVersion = QStringLiteral(VELMAR_TEST_PROJECT_VERSION);

} // namespace

class TestProgramVersions : public QObject {
    Q_OBJECT

private slots:
    void answersVersion_data();
    void answersVersion();
};

void TestProgramVersions::answersVersion_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("broadcast host") << "velmar_host";
    QTest::newRow("demo") << "velmar_demo";
    QTest::newRow("platform simulator") << "velmar_sim";
    QTest::newRow("simulator's speed check") << "velmar_sim_speedcheck";
    QTest::newRow("updater") << "velmar_patcher";
    QTest::newRow("updater's publishing tool") << "velmar_mkpatch";
    QTest::newRow("tunnel server") << "udplane_server";
    QTest::newRow("impaired UDP relay") << "udplane_relay";
    QTest::newRow("window-class helper") << "tendwell";
}

void TestProgramVersions::answersVersion()
{
    QFETCH(QString, program);
    const QString path = VelmarTest::Program(program);
    QVERIFY2(QFileInfo(path).isExecutable(), qPrintable(path));

    // No display of any kind: --version must answer before a window system is touched.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(path, {QStringLiteral("--version")});
    QVERIFY2(run.waitForStarted(), qPrintable(run.errorString()));
    QVERIFY2(run.waitForFinished(60000), "the program did not end");
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    const QString err = QString::fromUtf8(run.readAllStandardError());
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(out + err));
    QCOMPARE(out, program + QLatin1Char(' ') + kVersion + QLatin1Char('\n'));
}

QTEST_GUILESS_MAIN(TestProgramVersions)
#include "tst_programversions.moc"
