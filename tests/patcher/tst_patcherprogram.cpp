// The real velmar_patcher program, started offscreen through QProcess against a tree published by
// the real velmar_mkpatch and served on loopback HTTP; a tiny stand-in main program records how it
// was restarted. Boxes are answered through VELMAR_TEST_PATCHER_AUTO_ANSWER.
#include "PatcherTestSupport.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString binPath(const char* name)
{
    return VelmarTest::Program(QLatin1String(name));
}

const char kMain[] = "velmar_fake_main_prog";

/// One installation with its published update, and the folders a patcher process needs.
struct Setup {
    QTemporaryDir root;
    QString fresh, published, install, download, runtime;

    bool init(const std::map<QString, QByteArray>& freshFiles, const std::map<QString, QByteArray>& installed)
    {
        fresh = root.filePath(QStringLiteral("fresh"));
        published = root.filePath(QStringLiteral("published")) + QLatin1Char('/');
        install = root.filePath(QStringLiteral("install")) + QLatin1Char('/');
        download = root.filePath(QStringLiteral("download")) + QLatin1Char('/');
        runtime = root.filePath(QStringLiteral("run"));
        if (!QDir().mkpath(runtime) || !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                         QFileDevice::ExeOwner))
            return false;
        const QString main = QString::fromLatin1(kMain);
        QDir().mkpath(fresh);
        QDir().mkpath(install);
        if (!QFile::copy(binPath("velmar_patcher_fake_main"), fresh + QLatin1Char('/') + main) ||
            !QFile::copy(binPath("velmar_patcher_fake_main"), install + main))
            return false;
        for (const auto& f : freshFiles)
            if (!pt::writeFile(fresh + QLatin1Char('/') + f.first, f.second))
                return false;
        for (const auto& f : installed)
            if (!pt::writeFile(install + f.first, f.second))
                return false;
        QProcess mkpatch;
        mkpatch.start(binPath("velmar_mkpatch"), {fresh, published});
        return mkpatch.waitForFinished(30000) && mkpatch.exitStatus() == QProcess::NormalExit && mkpatch.exitCode() == 0;
    }

    /// Starts the updater in its own working folder `work` (created).
    void start(QProcess& p, const QString& url, const QString& work, const QByteArray& answer = "cancel")
    {
        QDir().mkpath(work);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("VELMAR_TEST_PATCHER_AUTO_ANSWER"), QString::fromLatin1(answer));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(binPath("velmar_patcher"),
                {QStringLiteral("-remote_url:") + url, QStringLiteral("-local_path:") + install,
                 QStringLiteral("-download_path:") + download, QStringLiteral("-main_exe_name:") + QLatin1String(kMain)});
    }

    QByteArray launches() const { return pt::readFile(install + QStringLiteral("launches.txt")); }
    QByteArray launchLine(const char* argument) const
    {
        return QByteArray(argument) + " @ " + QFile::encodeName(QDir(install).canonicalPath()) + "\n";
    }
};

bool finishes(QProcess& p, int ms = 60000)
{
    return p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit;
}

} // namespace

class PatcherProgramTest : public QObject {
    Q_OBJECT
private slots:
    void bringsInstallationUpToDateAndRestarts();
    void failureAsksBeforeStartingOldVersion_data();
    void failureAsksBeforeStartingOldVersion();
    void secondInstanceExitsAtOnce();
};

void PatcherProgramTest::bringsInstallationUpToDateAndRestarts()
{
    Setup s;
    QVERIFY(s.init({{QStringLiteral("config.json"), "{\"version\": 2}\n"},
                    {QStringLiteral("data/level1.pak"), pt::noise(300000, 11)},
                    {QStringLiteral("data/same.pak"), pt::noise(20000, 12)},
                    {QStringLiteral("PatcherUpdate.dll"), "the updater's own"},
                    {QStringLiteral("notes_patcher.txt"), "copied"}},
                   {{QStringLiteral("config.json"), "{\"version\": 1}\n"},
                    {QStringLiteral("data/same.pak"), pt::noise(20000, 12)},
                    {QStringLiteral("user.ini"), "kept"}}));
    pt::PublishedTree tree(s.published);
    QVERIFY(tree.start());
    QProcess p;
    s.start(p, tree.baseUrl(), s.root.filePath(QStringLiteral("work")));
    QVERIFY(finishes(p));
    QCOMPARE(p.exitCode(), 0);

    QTRY_COMPARE(s.launches(), s.launchLine("update_ok"));
    auto expected = pt::snapshot(s.fresh);
    expected.erase(QStringLiteral("PatcherUpdate.dll"));
    expected[QStringLiteral("user.ini")] = "kept";
    expected[QStringLiteral("launches.txt")] = s.launchLine("update_ok");
    QCOMPARE(pt::snapshot(s.install), expected);
    QCOMPARE(tree.count("/data/same.pak.qcompress"), 0);
    const QByteArray log = pt::readFile(s.root.filePath(QStringLiteral("work/log.txt")));
    QVERIFY2(!log.contains("PatcherShell::"), log.constData()); // no box on the way
}

void PatcherProgramTest::failureAsksBeforeStartingOldVersion_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("starts");
    QTest::newRow("取消 starts nothing") << QByteArray("cancel") << false;
    QTest::newRow("确定 starts the old version") << QByteArray("ok") << true;
}

void PatcherProgramTest::failureAsksBeforeStartingOldVersion()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, starts);
    Setup s;
    QVERIFY(s.init({{QStringLiteral("a.bin"), pt::noise(5000, 1)}, {QStringLiteral("b.bin"), pt::noise(5000, 2)}}, {}));
    QVERIFY(QFile::remove(s.published + QStringLiteral("b.bin.qcompress"))); // the server answers 404
    pt::PublishedTree tree(s.published);
    QVERIFY(tree.start());
    QProcess p;
    const QString work = s.root.filePath(QStringLiteral("work"));
    s.start(p, tree.baseUrl(), work, answer);
    QVERIFY(finishes(p));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(s.install + QStringLiteral("a.bin"))); // nothing installed
    const QByteArray log = pt::readFile(work + QStringLiteral("/log.txt"));
    QVERIFY2(log.contains("PatcherShell::Question"), log.constData());
    QCOMPARE(log.contains("PatcherUI::StartMainProgram"), starts);
    if (starts)
        QTRY_COMPARE(s.launches(), s.launchLine("update_fail"));
}

void PatcherProgramTest::secondInstanceExitsAtOnce()
{
    Setup s;
    QVERIFY(s.init({{QStringLiteral("a.txt"), "new"}}, {{QStringLiteral("a.txt"), "old"}}));
    pt::PublishedTree tree(s.published);
    tree.hold("/filelist");
    QVERIFY(tree.start());

    QProcess first;
    s.start(first, tree.baseUrl(), s.root.filePath(QStringLiteral("first")));
    QTRY_COMPARE_WITH_TIMEOUT(tree.count("/filelist"), 1, 30000); // it holds the lock by now

    QProcess second;
    const QString secondWork = s.root.filePath(QStringLiteral("second"));
    s.start(second, tree.baseUrl(), secondWork);
    QVERIFY(finishes(second, 30000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(tree.count("/filelist"), 1);                                   // it did no work
    QVERIFY(!QFileInfo::exists(secondWork + QStringLiteral("/log.txt"))); // nor opened a window or log

    // A killed updater leaves no lock behind.
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    tree.release();
    QProcess third;
    s.start(third, tree.baseUrl(), s.root.filePath(QStringLiteral("third")));
    QVERIFY(finishes(third));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(tree.count("/filelist"), 2);
    QCOMPARE(pt::readFile(s.install + QStringLiteral("a.txt")), QByteArray("new"));
    QTRY_COMPARE(s.launches(), s.launchLine("update_ok"));
}

QTEST_GUILESS_MAIN(PatcherProgramTest)
#include "tst_patcherprogram.moc"
