// The real velmar_patcher program, started offscreen through QProcess against a tree published by
// the real velmar_mkpatch and served on loopback HTTP; a tiny stand-in main program records how it
// was restarted. Boxes are answered through VELMAR_TEST_PATCHER_AUTO_ANSWER. Each run has its own
// XDG folders below its working folder: the log is read from the state folder there.
#include "PatcherTestSupport.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QStandardPaths>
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
    QString fresh, published, install, download, runtime, config;
    pt::TestKey key; ///< the publisher's; its public half is in the updater's trusted_keys

    bool init(const std::map<QString, QByteArray>& freshFiles, const std::map<QString, QByteArray>& installed)
    {
        fresh = root.filePath(QStringLiteral("fresh"));
        published = root.filePath(QStringLiteral("published")) + QLatin1Char('/');
        install = root.filePath(QStringLiteral("install")) + QLatin1Char('/');
        download = root.filePath(QStringLiteral("download")) + QLatin1Char('/');
        runtime = root.filePath(QStringLiteral("run"));
        config = root.filePath(QStringLiteral("config"));
        const QString pem = root.filePath(QStringLiteral("publisher.pem"));
        if (!pt::writeFile(pem, key.pem) || !pt::writeTrustedKeys(config, {key.trusted()}))
            return false;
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
        mkpatch.start(binPath("velmar_mkpatch"), {QStringLiteral("--key"), pem, QStringLiteral("--release"),
                                                  pt::defaultVersion(), fresh, published});
        return mkpatch.waitForFinished(30000) && mkpatch.exitStatus() == QProcess::NormalExit && mkpatch.exitCode() == 0;
    }

    /// Starts the updater in its own working folder `work` (created), with its XDG folders below it.
    void start(QProcess& p, const QString& url, const QString& work, const QByteArray& answer = "cancel",
               const char* program = "velmar_patcher", const QString& killAt = QString())
    {
        QDir().mkpath(work);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_STATE_HOME"), work + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), work + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("VELMAR_TEST_PATCHER_AUTO_ANSWER"), QString::fromLatin1(answer));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!killAt.isEmpty())
            env.insert(QStringLiteral("VELMAR_TEST_PATCHER_KILL_AT"), killAt);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(binPath(program),
                {QStringLiteral("-remote_url:") + url, QStringLiteral("-local_path:") + install,
                 QStringLiteral("-download_path:") + download, QStringLiteral("-main_exe_name:") + QLatin1String(kMain)});
    }

    QByteArray launches() const { return pt::readFile(install + QStringLiteral("launches.txt")); }
    /// The log of the updater run in `work`: in its state folder, never in the working folder.
    static QByteArray log(const QString& work)
    {
        return pt::readFile(work + QStringLiteral("/state/velmar_patcher/log.txt"));
    }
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
    void crashLeavesOldOrNewVersion_data();
    void crashLeavesOldOrNewVersion();
    void refusesWhatThePackageManagerOwns_data();
    void refusesWhatThePackageManagerOwns();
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
    QCOMPARE(pt::withoutRecord(pt::snapshot(s.install)), expected);
    QCOMPARE(tree.count("/data/same.pak.qcompress"), 0);
    const QString work = s.root.filePath(QStringLiteral("work"));
    const QByteArray log = Setup::log(work);
    QVERIFY2(log.contains("PatcherUI::StartMainProgram"), log.constData());
    QVERIFY2(!log.contains("PatcherShell::"), log.constData()); // no box on the way
    // Nothing but the XDG folders in the folder it was started in.
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{QStringLiteral("state")}));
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
    const QByteArray log = Setup::log(work);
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
    QVERIFY(!QFileInfo::exists(secondWork + QStringLiteral("/state/velmar_patcher/log.txt"))); // nor opened a window or log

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

void PatcherProgramTest::crashLeavesOldOrNewVersion_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("becomesNew"); // after the restart: the new version (else the old one)
    // Three files change, in this order: config.json, data/level1.pak, data/new/added.pak (new).
    QTest::newRow("after 1 of 3 staged") << "staged-1" << false;
    QTest::newRow("after 3 of 3 staged") << "staged-3" << false;
    QTest::newRow("mid-journal") << "mid-journal" << false;
    QTest::newRow("journal committed") << "committed" << true;
    QTest::newRow("mid-rename of the first file") << "mid-rename-1" << true;
    QTest::newRow("mid-rename of the second file") << "mid-rename-2" << true;
    QTest::newRow("mid-rename of a new file") << "mid-rename-3" << true;
    QTest::newRow("all renamed, not recorded") << "renamed-3" << true;
    QTest::newRow("recorded, not cleaned") << "recorded" << true;
}

void PatcherProgramTest::crashLeavesOldOrNewVersion()
{
    QFETCH(QString, step);
    QFETCH(bool, becomesNew);
    Setup s;
    QVERIFY(s.init({{QStringLiteral("config.json"), "{\"version\": 2}\n"},
                    {QStringLiteral("data/level1.pak"), pt::noise(300000, 31)},
                    {QStringLiteral("data/new/added.pak"), pt::noise(2000, 32)}},
                   {{QStringLiteral("config.json"), "{\"version\": 1}\n"},
                    {QStringLiteral("data/level1.pak"), pt::noise(290000, 33)}}));
    const auto oldTree = pt::snapshot(s.install);
    auto newTree = pt::snapshot(s.fresh);
    pt::PublishedTree tree(s.published);
    QVERIFY(tree.start());

    // Killed at the step, as by a power cut.
    QProcess crashing;
    s.start(crashing, tree.baseUrl(), s.root.filePath(QStringLiteral("first")), "cancel", "velmar_patcher_crashtest", step);
    QVERIFY(crashing.waitForFinished(60000));
    QVERIFY2(crashing.exitStatus() == QProcess::CrashExit, Setup::log(s.root.filePath(QStringLiteral("first"))).constData());
    QVERIFY(s.launches().isEmpty());

    // Started again with the server gone: only the journal can bring the tree to one version. The
    // update itself fails, and the main program starts (on the person's consent) on that version.
    QProcess again;
    const QString work = s.root.filePath(QStringLiteral("second"));
    s.start(again, QStringLiteral("http://127.0.0.1:9/"), work, "ok");
    QVERIFY(finishes(again));
    QVERIFY2(again.exitCode() == 0, Setup::log(work).constData());
    QTRY_COMPARE(s.launches(), s.launchLine("update_fail"));

    auto now = pt::snapshot(s.install);
    now.erase(QStringLiteral("launches.txt"));
    QCOMPARE(now.count(QStringLiteral(".velmar-update/installed")), size_t(becomesNew ? 1 : 0));
    QCOMPARE(pt::withoutRecord(now), becomesNew ? newTree : oldTree);
    const QByteArray log = Setup::log(work);
    QVERIFY2(log.contains(becomesNew ? "main finished the update to 50.0.0" : "main undid an unfinished update"),
             log.constData());
}

void PatcherProgramTest::refusesWhatThePackageManagerOwns_data()
{
    QTest::addColumn<QString>("owned");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("logged");
    // Refused at start: the main program is neither closed nor asked about, the server never asked.
    QTest::newRow("the main program") << QString::fromLatin1(kMain) << 2 << QByteArray("main refused the installation");
    // Refused once the list says what would be written, before any download: the update fails.
    QTest::newRow("a file of the update") << QStringLiteral("a.txt") << 0 << QByteArray("Patcher::RunPatch refused");
}

void PatcherProgramTest::refusesWhatThePackageManagerOwns()
{
    QFETCH(QString, owned);
    QFETCH(int, code);
    QFETCH(QByteArray, logged);
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-query")).isEmpty())
        QSKIP("no dpkg-query (Debian package dpkg)");
    Setup s;
    QVERIFY(s.init({{QStringLiteral("a.txt"), "new"}}, {{QStringLiteral("a.txt"), "old"}}));
    // The installation lies in a root of dpkg's own (as `dpkg --root` makes), whose database says
    // a package installed `owned` there.
    const QString admin = s.root.filePath(QStringLiteral("var/lib/dpkg"));
    QVERIFY(pt::writeFile(admin + QStringLiteral("/status"),
                          "Package: velmar\nStatus: install ok installed\nVersion: 1.0.0\nArchitecture: amd64\n"
                          "Maintainer: Velmar <maintainers@velmar.example>\nDescription: the kit\n\n"));
    QVERIFY(pt::writeFile(admin + QStringLiteral("/info/velmar.list"),
                          "/.\n/install\n/install/" + owned.toUtf8() + "\n"));
    const auto before = pt::snapshot(s.install);
    pt::PublishedTree tree(s.published);
    QVERIFY(tree.start());
    QProcess p;
    const QString work = s.root.filePath(QStringLiteral("work"));
    s.start(p, tree.baseUrl(), work);
    QVERIFY(finishes(p));
    QCOMPARE(p.exitCode(), code);

    QCOMPARE(pt::snapshot(s.install), before); // not a byte written
    QCOMPARE(tree.count("/a.txt.qcompress"), 0);
    const QByteArray log = Setup::log(work);
    QVERIFY2(log.contains(logged), log.constData());
    // The box (answered by the hook) names the package to update with.
    QVERIFY2(log.contains("PatcherShell::Information") && log.contains(" velmar"), log.constData());
    if (code == 2)
        QCOMPARE(tree.count("/filelist"), 0);
}

QTEST_GUILESS_MAIN(PatcherProgramTest)
#include "tst_patcherprogram.moc"
