// The update worker, driven in-process against a published tree on loopback HTTP.
#include "LogManager.h"
#include "PatchFiles.h"
#include "Patcher.h"
#include "PatcherFixture.h"
#include "SignalWaits.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using pt::Fixture;

namespace {

// Progress texts are compared as exact strings: kClose and kCheck both carry step 1 of 3,
// kDownload step 2 and kInstall step 3, while kFullText is the text fullMode expects at the first
// and last report.
const QString kClose = QStringLiteral("关闭主程序（1/3）");
const QString kCheck = QStringLiteral("检查本地文件（1/3）");
const QString kDownload = QStringLiteral("下载文件（2/3）");
const QString kInstall = QStringLiteral("安装新版本（3/3）");
const QString kFullText = QStringLiteral("正在下载新版本");

using Progress = QList<QPair<int, QString>>;

/// Runs one worker to its end and keeps what it reported, received on this thread.
struct Outcome {
    // Every PatchProgress pair in the order it arrived, value first, then text.
    Progress progress;
    // One entry per PatchResult received; the tests expect exactly one.
    QList<bool> results;
};

// Returns only whether the worker's thread ended within timeout_ms, as WaitForThread reports it;
// what the worker reported is checked afterwards through out.
bool runWorker(const PatchSettings& settings, Outcome* out, int timeout_ms = 30000)
{
    Patcher worker(settings);
    QObject receiver;
    // Queued connections to a receiver living on this thread make the lambdas run here, not on the
    // worker's thread, so out is only touched by the test thread.
    QObject::connect(&worker, &Patcher::PatchProgress, &receiver,
                     [out](int v, QString t) { out->progress.append(qMakePair(v, t)); }, Qt::QueuedConnection);
    QObject::connect(&worker, &Patcher::PatchResult, &receiver, [out](bool ok) { out->results.append(ok); },
                     Qt::QueuedConnection);
    // From here on, reports arrive only as events on this thread, to be delivered while
    // WaitForThread waits.
    worker.start();
    return VelmarTest::WaitForThread(worker, timeout_ms);
}

// Lets a table row write its expected Progress as a braced list of (value, text) pairs.
Progress seq(std::initializer_list<QPair<int, QString>> items)
{
    return Progress(items);
}

// Lowercase hex, the form the file list's origin_md5 and settings.md5 are given in here.
QByteArray md5Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

} // namespace

// Each test builds its own Fixture, so no published tree, installation or download folder is
// shared between tests.
class PatcherTest : public QObject {
    Q_OBJECT
private slots:
    // The LogManager singleton is made once before the first test and released after the last.
    void initTestCase() { Singleton<LogManager>::Instance(true); }
    void cleanupTestCase() { Singleton<LogManager>::Release(); }

    void progressSequence_data();
    void progressSequence();
    void bringsInstallationUpToDate();
    void installsHandWrittenPublication();
    void handWrittenListIsHeldToItsDigestKey_data();
    void handWrittenListIsHeldToItsDigestKey();
    void emptyBodyIsRetriedOnce_data();
    void emptyBodyIsRetriedOnce();
    void patcherNamesAreDownloadedButNotInstalled();
    void failedCopyShowsMessageAndFailsOnce();
    void unsafeNamesWriteNothing_data();
    void unsafeNamesWriteNothing();
    void unusableFileListFails_data();
    void unusableFileListFails();
    void damagedResourceIsNotInstalled();
    void downloadFolderIsReused();
    void fullMode_data();
    void fullMode();
    void fullModeUnreadableInstallerFails();
};

// Each row gives the number of published files, whether the installation already holds them, and
// the exact progress the worker must report.
void PatcherTest::progressSequence_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<Progress>("expected");
    // With no entries the check step goes 1, 10, 60 and the download and install steps each report
    // only their 0.
    QTest::newRow("empty list") << 0 << true
                                << seq({{0, kClose}, {1, kCheck}, {10, kCheck}, {60, kCheck}, {0, kDownload}, {0, kInstall}});
    // Current files spread the check from 10 to 60: 10 + 50·k/4 truncated gives 22, 35, 47, 60,
    // then one more 60, and nothing past 0 is downloaded or installed.
    QTest::newRow("four current entries")
        << 4 << true
        << seq({{0, kClose}, {1, kCheck}, {10, kCheck}, {22, kCheck}, {35, kCheck}, {47, kCheck}, {60, kCheck},
                {60, kCheck}, {0, kDownload}, {0, kInstall}});
    // Stale files add 60 + 40·k/4, that is 70, 80, 90, 100, to the check step, then 25 per file in
    // both the download and the install step.
    QTest::newRow("four stale entries")
        << 4 << false
        << seq({{0, kClose}, {1, kCheck}, {10, kCheck}, {22, kCheck}, {35, kCheck}, {47, kCheck}, {60, kCheck},
                {60, kCheck}, {70, kCheck}, {80, kCheck}, {90, kCheck}, {100, kCheck}, {0, kDownload},
                {25, kDownload}, {50, kDownload}, {75, kDownload}, {100, kDownload}, {0, kInstall},
                {25, kInstall}, {50, kInstall}, {75, kInstall}, {100, kInstall}});
}

void PatcherTest::progressSequence()
{
    QFETCH(int, entries);
    QFETCH(bool, installed);
    QFETCH(Progress, expected);
    // files is the published tree, local the installation as it stands before the run; a stale
    // copy comes from pt::noise with another second argument.
    std::map<QString, QByteArray> files, local;
    for (int i = 0; i < entries; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        files[name] = pt::noise(1000 + i, quint32(i));
        local[name] = installed ? files[name] : pt::noise(1000 + i, quint32(i + 100));
    }
    Fixture fx;
    QVERIFY(fx.init(files, local));
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.progress, expected);
    QCOMPARE(out.results, QList<bool>{true});
}

void PatcherTest::bringsInstallationUpToDate()
{
    const std::map<QString, QByteArray> fresh = {
        {QStringLiteral("main.bin"), pt::noise(70000, 1)},
        {QStringLiteral("sub/deep/data.dat"), pt::noise(5000, 2)},
        {QStringLiteral("same.txt"), QByteArray("unchanged\n")},
        {QStringLiteral("empty.cfg"), QByteArray()},
    };
    Fixture fx;
    // main.bin is stale, same.txt current, local_only.txt unknown to the publication, and the deep
    // data file and the empty file are not yet installed.
    QVERIFY(fx.init(fresh, {{QStringLiteral("main.bin"), pt::noise(70000, 9)},
                            {QStringLiteral("same.txt"), QByteArray("unchanged\n")},
                            {QStringLiteral("local_only.txt"), QByteArray("mine")}}));
    // A replaced program keeps its run right.
    QFile::setPermissions(fx.install + QStringLiteral("main.bin"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.results, QList<bool>{true});

    // Files absent from the list are left in place, so local_only.txt is expected to survive.
    auto expected = fresh;
    expected[QStringLiteral("local_only.txt")] = "mine";
    // The version installed is recorded with the installation: the next update may not go below it.
    expected[QStringLiteral(".velmar-update/installed")] = "{\n    \"version\": \"50.0.0\"\n}\n";
    QCOMPARE(pt::snapshot(fx.install), expected);
    // main.bin was made executable before the run; the replaced file must still carry the owner's
    // run right.
    QVERIFY(QFileInfo(fx.install + QStringLiteral("main.bin")).permissions() & QFileDevice::ExeOwner);
    // same.txt already matched, so its resource is never requested; main.bin is requested exactly
    // once.
    QCOMPARE(fx.tree->count("/same.txt.qcompress"), 0);
    QCOMPARE(fx.tree->count("/main.bin.qcompress"), 1);
}

void PatcherTest::installsHandWrittenPublication()
{
    // A publication written out byte by byte here, not by PatchMaker, so that the format the
    // updater reads is pinned on its own.
    Fixture fx;
    QVERIFY(fx.init({}, {{QStringLiteral("doc/readme.txt"), QByteArray("old text")},
                         {QStringLiteral("keep.txt"), QByteArray("mine")}}));

    // The file list: a JSON array, one object per file; sizes in bytes, the digest as lowercase hex
    // MD5 of the unpacked bytes, an empty version text for files without one.
    const QByteArray list = R"([
        {"name": "doc/readme.txt", "compressed_size": 29, "origin_size": 14,
         "origin_file_ver": "", "origin_md5": "817bed2afc0f773d8092e1441d9c5750"},
        {"name": "data/words.dat", "compressed_size": 23, "origin_size": 280,
         "origin_file_ver": "", "origin_md5": "bc70e122e46879f94ebc4a4d9579e654"}
    ])";
    // "doc/readme.txt.qcompress": "hello, velmar\n" in a zlib stream with one stored block.
    const QByteArray readme = QByteArray::fromHex("0000000e"      // unpacked length 14, big-endian
                                                  "7801"          // zlib header: deflate, 32K window
                                                  "01"            // final block, stored
                                                  "0e00" "f1ff"   // LEN 14, NLEN ~14 (little-endian)
                                                  "68656c6c6f2c2076656c6d61720a"  // "hello, velmar\n"
                                                  "26ee04f2");    // Adler-32 of the text, big-endian
    // "data/words.dat.qcompress": "velmar " 40 times, zlib at level 9.
    const QByteArray words = QByteArray::fromHex("00000118"       // unpacked length 280, big-endian
                                                 "78da"           // zlib header, best compression
                                                 "2b4bcdc94d2c52281ba550290064a26a19");  // deflate + Adler-32
    // The list's compressed_size members, 29 and 23, must equal the lengths of these byte tables.
    QCOMPARE(readme.size(), 29);
    QCOMPARE(words.size(), 23);
    const QString published = fx.tree->folder();
    QVERIFY(pt::writeFile(published + QStringLiteral("filelist"), list));
    QVERIFY(pt::writeFile(published + QStringLiteral("doc/readme.txt.qcompress"), readme));
    QVERIFY(pt::writeFile(published + QStringLiteral("data/words.dat.qcompress"), words));
    QString error;
    // The hand-written files are signed in place with the default version's signing key, as a
    // publication would be.
    QVERIFY2(PatchMaker::Sign(published, QStringLiteral("filelist"), fx.tree->key.signing(pt::defaultVersion()), &error),
             qPrintable(error));

    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.results, QList<bool>{true});
    const std::map<QString, QByteArray> expected = {
        {QStringLiteral("doc/readme.txt"), QByteArray("hello, velmar\n")},
        {QStringLiteral("data/words.dat"), QByteArray("velmar ").repeated(40)},
        {QStringLiteral("keep.txt"), QByteArray("mine")},
    };
    // withoutRecord drops the installed-version record, leaving only the files to compare;
    // keep.txt is not listed and so stays.
    QCOMPARE(pt::withoutRecord(pt::snapshot(fx.install)), expected);
}

void PatcherTest::handWrittenListIsHeldToItsDigestKey_data()
{
    QTest::addColumn<QByteArray>("md5Member");
    // The same list as above with the digest member spelt out: a wrong value, an empty one, none.
    QTest::newRow("wrong digest") << QByteArray(R"("origin_md5": "00000000000000000000000000000000")");
    QTest::newRow("empty digest") << QByteArray(R"("origin_md5": "")");
    QTest::newRow("no digest") << QByteArray(R"("origin_note": "817bed2afc0f773d8092e1441d9c5750")");
}

void PatcherTest::handWrittenListIsHeldToItsDigestKey()
{
    QFETCH(QByteArray, md5Member);
    Fixture fx;
    QVERIFY(fx.init({}, {{QStringLiteral("doc/readme.txt"), QByteArray("old text")}}));
    // The member under test is spliced in as the entry's last member, after origin_file_ver.
    const QByteArray list = R"([{"name": "doc/readme.txt", "compressed_size": 29, "origin_size": 14,
                                 "origin_file_ver": "", )" + md5Member + "}]";
    // The same readme resource as above, whose unpacked text differs from the installed "old
    // text".
    const QByteArray readme = QByteArray::fromHex("0000000e" "7801" "01" "0e00" "f1ff"
                                                  "68656c6c6f2c2076656c6d61720a" "26ee04f2");
    QVERIFY(pt::writeFile(fx.tree->folder() + QStringLiteral("doc/readme.txt.qcompress"), readme));
    // Signed by the trusted key: only the digest member can stop it.
    QVERIFY(pt::sealList(*fx.tree, list, {}, fx.tree->key.signing(pt::defaultVersion())));
    const auto before = pt::snapshot(fx.install);
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    // In every row, whether the digest is wrong, empty or absent, the run fails and the
    // installation is byte for byte as it was.
    QCOMPARE(out.results, QList<bool>{false});
    QCOMPARE(pt::snapshot(fx.install), before);
}

void PatcherTest::emptyBodyIsRetriedOnce_data()
{
    QTest::addColumn<int>("emptyBodies");
    QTest::addColumn<bool>("ok");
    QTest::newRow("first empty, second right") << 1 << true;
    QTest::newRow("two empty bodies") << 2 << false;
}

void PatcherTest::emptyBodyIsRetriedOnce()
{
    QFETCH(int, emptyBodies);
    QFETCH(bool, ok);
    const QByteArray a = pt::noise(3000, 3), b = pt::noise(3000, 4);
    Fixture fx;
    QVERIFY(fx.init({{QStringLiteral("a.bin"), a}, {QStringLiteral("b.bin"), b}}, {}));
    // The server answers the first emptyBodies requests for a.bin's resource with empty bodies.
    fx.tree->script("/a.bin.qcompress", std::deque<std::string>(size_t(emptyBodies), std::string()));
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.results, QList<bool>{ok});
    // Two requests either way: one retry after the first empty body, and no further one after a
    // second.
    QCOMPARE(fx.tree->count("/a.bin.qcompress"), 2);
    if (ok) {
        QCOMPARE(pt::readFile(fx.install + QStringLiteral("a.bin")), a);
        QCOMPARE(pt::readFile(fx.install + QStringLiteral("b.bin")), b);
    } else {
        // Nothing is installed when any download failed, not even the good one.
        QVERIFY(pt::snapshot(fx.install).empty());
        // The last report is still from the download step, so the install step never began.
        QCOMPARE(out.progress.last().second, kDownload);
    }
}

void PatcherTest::patcherNamesAreDownloadedButNotInstalled()
{
    Fixture fx;
    // The two names spelt with a capital "Patcher" are fetched but must not be installed;
    // patcher_notes.txt, in lower case, is installed like any other file.
    QVERIFY(fx.init({{QStringLiteral("PatcherCore.dll"), "new core"},
                     {QStringLiteral("tools/velmar_Patcher.exe"), "new exe"},
                     {QStringLiteral("patcher_notes.txt"), "lower case is copied"}},
                    {{QStringLiteral("PatcherCore.dll"), "old core"}}));
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.results, QList<bool>{true});
    QCOMPARE(pt::readFile(fx.download + QStringLiteral("PatcherCore.dll")), QByteArray("new core"));
    QCOMPARE(pt::readFile(fx.download + QStringLiteral("tools/velmar_Patcher.exe")), QByteArray("new exe"));
    QCOMPARE(pt::readFile(fx.install + QStringLiteral("PatcherCore.dll")), QByteArray("old core"));
    QVERIFY(!QFileInfo::exists(fx.install + QStringLiteral("tools/velmar_Patcher.exe")));
    QCOMPARE(pt::readFile(fx.install + QStringLiteral("patcher_notes.txt")), QByteArray("lower case is copied"));
    // Skipped entries count in the step but report nothing: of the three (in list order
    // PatcherCore.dll, patcher_notes.txt, tools/velmar_Patcher.exe) only the second reports.
    Progress install;
    for (const auto& p : out.progress)
        if (p.second == kInstall)
            install << p;
    // 66 is the second of three files, 200/3 truncated; no 100 follows because the third file is
    // skipped.
    QCOMPARE(install, seq({{0, kInstall}, {66, kInstall}}));
}

void PatcherTest::failedCopyShowsMessageAndFailsOnce()
{
    Fixture fx;
    // In list order a.txt comes before blocked.dll and z.txt after it.
    QVERIFY(fx.init({{QStringLiteral("a.txt"), "first"}, {QStringLiteral("blocked.dll"), "new"},
                     {QStringLiteral("z.txt"), "last"}},
                    {}));
    // A non-empty folder where the file belongs cannot be replaced.
    QVERIFY(pt::writeFile(fx.install + QStringLiteral("blocked.dll/inside"), "x"));
    // Any message box the worker shows is answered through boxes, and its text is kept in
    // boxes.texts.
    pt::BoxAnswerer boxes("ok_btn");
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    // Exactly one message, naming only the file that could not be installed.
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("blocked.dll 文件安装失败，请重启电脑后再尝试")});
    QCOMPARE(out.results, QList<bool>{false});
    // All or nothing: the file renamed in before the blocked one is taken back out, and no staged
    // copy, backup or journal is left.
    const std::map<QString, QByteArray> old = {{QStringLiteral("blocked.dll/inside"), QByteArray("x")}};
    // Only the folder put there beforehand remains: a.txt is taken back out and z.txt never
    // arrives.
    QCOMPARE(pt::snapshot(fx.install), old);
}

void PatcherTest::unsafeNamesWriteNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << QStringLiteral("../x");
    QTest::newRow("parent inside") << QStringLiteral("sub/../../x");
    QTest::newRow("backslash parent") << QStringLiteral("..\\x");
    QTest::newRow("absolute") << QStringLiteral("/tmp/velmar_patcher_escape_x");
    QTest::newRow("drive") << QStringLiteral("C:/x");
    // The rows also include an empty name and names the updater uses for itself, its journal and a
    // staged copy's suffix.
    QTest::newRow("empty") << QString();
    QTest::newRow("backslash separator") << QStringLiteral("sub\\x");
    QTest::newRow("the updater's journal") << QStringLiteral(".velmar-update/journal");
    QTest::newRow("a staged name") << QStringLiteral("ok.txt.velmar-new");
}

void PatcherTest::unsafeNamesWriteNothing()
{
    QFETCH(QString, name);
    Fixture fx;
    QVERIFY(fx.init({{QStringLiteral("ok.txt"), "fine"}}, {}));
    const QByteArray data("escaped");
    const QByteArray packed = qCompress(data);
    // The bad entry has the true sizes and digest of its data, so only the name is wrong.
    QJsonObject bad{{"name", name}, {"compressed_size", packed.size()}, {"origin_size", data.size()},
                    {"origin_file_ver", ""}, {"origin_md5", QString::fromLatin1(md5Hex(data))}};
    // The entry is appended to the fixture's own list, keeping ok.txt valid next to it.
    QJsonArray list = QJsonDocument::fromJson(pt::readFile(fx.tree->folder() + QStringLiteral("filelist"))).array();
    list.append(bad);
    // Signed by the trusted key all the same: the name alone must stop it.
    QVERIFY(pt::sealList(*fx.tree, QJsonDocument(list).toJson(), {{name, packed}}, fx.tree->key.signing(pt::defaultVersion())));
    // The whole fixture root is snapshotted, not just the installation, so a write that escapes
    // into a neighbouring folder is caught too.
    const auto before = pt::snapshot(fx.root.path());
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.results, QList<bool>{false});
    QCOMPARE(pt::snapshot(fx.root.path()), before);
    // The target the "absolute" row names must not appear either.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/velmar_patcher_escape_x")));
    for (const auto& r : fx.tree->requests()) // the signature and the list at most, no resource
        QVERIFY2(r.path == "/filelist.sig" || r.path == "/filelist", r.path.c_str());
}

void PatcherTest::unusableFileListFails_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("missing");
    // The "not found" row points the worker at a list name the server does not have.
    QTest::newRow("not found") << QByteArray() << true;
    QTest::newRow("not an array") << QByteArray("{\"name\":\"a\"}") << false;
    QTest::newRow("not json") << QByteArray("<html>maintenance</html>") << false;
}

void PatcherTest::unusableFileListFails()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, missing);
    Fixture fx;
    QVERIFY(fx.init({{QStringLiteral("a.txt"), "a"}}, {}));
    if (missing)
        fx.settings.file_list_name = QStringLiteral("no_such_list");
    else
        fx.tree->script("/filelist", {body.toStdString()});
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.results, QList<bool>{false});
    // A list that is missing, not an array or not JSON installs nothing.
    QVERIFY(pt::snapshot(fx.install).empty());
}

void PatcherTest::damagedResourceIsNotInstalled()
{
    Fixture fx;
    const QByteArray good = pt::noise(4000, 5);
    QVERIFY(fx.init({{QStringLiteral("lib.so"), good}}, {{QStringLiteral("lib.so"), "old"}}));
    // Other bytes of the same length, and a list whose sizes fit them: only the digest tells.
    QByteArray evil = good;
    // One byte is flipped, so the length stays the same.
    evil[100] = char(evil[100] ^ 0x55);
    const QByteArray packed = qCompress(evil);
    QJsonArray list = QJsonDocument::fromJson(pt::readFile(fx.tree->folder() + QStringLiteral("filelist"))).array();
    QJsonObject entry = list.at(0).toObject();
    // Only compressed_size is updated; origin_size and origin_md5 still describe the good bytes.
    entry.insert(QStringLiteral("compressed_size"), packed.size());
    list.replace(0, entry);
    fx.tree->script("/filelist", {QJsonDocument(list).toJson().toStdString()});
    fx.tree->script("/lib.so.qcompress", {packed.toStdString()});
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.results, QList<bool>{false});
    QCOMPARE(pt::readFile(fx.install + QStringLiteral("lib.so")), QByteArray("old"));
    // The damaged file is not kept in the download folder either, so a later run cannot reuse it
    // the way downloadFolderIsReused shows.
    QVERIFY(!QFileInfo::exists(fx.download + QStringLiteral("lib.so")));
}

void PatcherTest::downloadFolderIsReused()
{
    Fixture fx;
    const QByteArray data = pt::noise(9000, 6);
    QVERIFY(fx.init({{QStringLiteral("big.pak"), data}, {QStringLiteral("small.txt"), "s"}}, {}));
    // Identical bytes already in the download folder spare the request for big.pak, while
    // small.txt is still fetched once.
    QVERIFY(pt::writeFile(fx.download + QStringLiteral("big.pak"), data)); // left by an earlier run
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.results, QList<bool>{true});
    QCOMPARE(fx.tree->count("/big.pak.qcompress"), 0);
    QCOMPARE(fx.tree->count("/small.txt.qcompress"), 1);
    QCOMPARE(pt::readFile(fx.install + QStringLiteral("big.pak")), data);
}

void PatcherTest::fullMode_data()
{
    // The rows cover what lies at the download path beforehand, whether the published installer
    // still has the signed digest, the file name expected to be started, the number of requests
    // for it, and the result.
    QTest::addColumn<QString>("present");   // what lies at setup.sh beforehand: "", "right", "other", "locked"
    QTest::addColumn<bool>("digestMatches"); // the published installer has the expected digest
    QTest::addColumn<QString>("startedName");
    QTest::addColumn<int>("downloads");
    QTest::addColumn<bool>("ok");
    QTest::newRow("download and start") << "" << true << "setup.sh" << 1 << true;
    QTest::newRow("present with right digest") << "right" << true << "setup.sh" << 0 << true;
    QTest::newRow("present, other version") << "other" << true << "setup.sh" << 1 << true;
    // A folder at setup.sh cannot be opened, so the installer is saved and started as setup_1.sh
    // instead.
    QTest::newRow("locked installer") << "locked" << true << "setup_1.sh" << 1 << true;
    QTest::newRow("installer swapped") << "" << false << "" << 1 << false;
}

void PatcherTest::fullMode()
{
    QFETCH(QString, present);
    QFETCH(bool, digestMatches);
    QFETCH(QString, startedName);
    QFETCH(int, downloads);
    QFETCH(bool, ok);

    // The script appends its own path and arguments to ran.txt in its working folder; the long
    // comment line makes the body about 200 KB.
    const QByteArray installer = "#!/bin/sh\necho \"$0 $*\" >> \"$PWD/ran.txt\"\n" + QByteArray(200000, '#') + "\n";
    Fixture fx;
    QVERIFY(fx.init({}, {}));
    QVERIFY(pt::writeFile(fx.root.filePath(QStringLiteral("setup.sh")), installer));
    QString error;
    // The installer is signed into the published folder before any swap, so the signature
    // describes the original bytes.
    QVERIFY2(PatchMaker::SignInstaller(fx.root.filePath(QStringLiteral("setup.sh")), fx.tree->folder(),
                                       fx.tree->key.signing(pt::defaultVersion()), &error),
             qPrintable(error));
    if (!digestMatches) {
        // Swapped on the server after signing: same size, other bytes.
        QByteArray swapped = installer;
        swapped[20] = 'X';
        QVERIFY(pt::writeFile(fx.tree->folder() + QStringLiteral("setup.sh"), swapped));
    }
    if (present == QLatin1String("right"))
        QVERIFY(pt::writeFile(fx.download + QStringLiteral("setup.sh"), installer));
    else if (present == QLatin1String("other"))
        QVERIFY(pt::writeFile(fx.download + QStringLiteral("setup.sh"), "#!/bin/sh\nexit 3\n"));
    else if (present == QLatin1String("locked"))
        QVERIFY(QDir().mkpath(fx.download + QStringLiteral("setup.sh"))); // exists, cannot be opened

    // Full mode: the worker fetches the installer at remote_url, checks it against md5 and starts
    // it.
    fx.settings.full = true;
    fx.settings.remote_url = QString::fromStdString(fx.tree->server().baseUrl()) + QStringLiteral("/setup.sh");
    fx.settings.setup_file_name = QStringLiteral("setup.sh");
    fx.settings.md5 = QString::fromLatin1(md5Hex(installer));

    // Message boxes in full mode are answered through boxes, with "cancel_btn" given here.
    pt::BoxAnswerer boxes("cancel_btn");
    Outcome out;
    QVERIFY(runWorker(fx.settings, &out));
    QCOMPARE(out.results, QList<bool>{ok});
    // The "right" row finds a matching file already present and makes no request; the others fetch
    // once.
    QCOMPARE(fx.tree->count("/setup.sh"), downloads);
    QCOMPARE(out.progress.first(), qMakePair(0, kFullText));
    if (ok) {
        QCOMPARE(out.progress.last(), qMakePair(100, kFullText));
        QCOMPARE(pt::readFile(fx.download + startedName), installer);
        // The installer runs on its own, so the check retries; with no arguments "$*" is empty,
        // giving the path followed by a single space, and ran.txt in the download folder shows
        // that folder was the working folder.
        QTRY_COMPARE(pt::readFile(fx.download + QStringLiteral("ran.txt")),
                     (fx.download + startedName + QStringLiteral(" \n")).toLocal8Bit());
        QVERIFY(boxes.texts.isEmpty());
    } else {
        // The message names remote_url so the installer can be fetched by hand.
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("下载失败，请手动下载:") + fx.settings.remote_url});
        QVERIFY(!QFileInfo::exists(fx.download + QStringLiteral("ran.txt")));
        // A download whose digest does not match is not left at setup.sh.
        QVERIFY(!QFileInfo::exists(fx.download + QStringLiteral("setup.sh"))); // never left to be started
    }
}

void PatcherTest::fullModeUnreadableInstallerFails()
{
    Fixture fx;
    QVERIFY(fx.init({}, {}));
    const QByteArray installer = "#!/bin/sh\nexit 0\n";
    QVERIFY(pt::writeFile(fx.root.filePath(QStringLiteral("setup.sh")), installer));
    QString error;
    QVERIFY(PatchMaker::SignInstaller(fx.root.filePath(QStringLiteral("setup.sh")), fx.tree->folder(),
                                      fx.tree->key.signing(pt::defaultVersion()), &error));
    const QString path = fx.download + QStringLiteral("setup.sh");
    // While the download runs, a folder takes the installer's place: it cannot be read back.
    fx.tree->onRequest([path](const std::string& asked) {
        if (asked != "/setup.sh")
            return;
        QFile::remove(path);
        QDir().mkpath(path);
    });
    fx.settings.full = true;
    fx.settings.remote_url = fx.tree->baseUrl() + QStringLiteral("setup.sh");
    fx.settings.setup_file_name = QStringLiteral("setup.sh");
    fx.settings.md5 = QString::fromLatin1(md5Hex(installer));
    Outcome out;
    // A shorter timeout than the default 30000 ms.
    QVERIFY(runWorker(fx.settings, &out, 15000));
    QCOMPARE(out.results, QList<bool>{false});
}

// QTEST_MAIN builds the application object and runs the private slots in the order they are
// declared.
QTEST_MAIN(PatcherTest)
#include "tst_patcher.moc"
