// File handling of the updater: name safety, the current-file check, replacing writes and the
// installer name series.
#include "PatchFiles.h"
#include "PatcherTestSupport.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

class PatchFilesTest : public QObject {
    Q_OBJECT
private slots:
    void safeNames_data();
    void safeNames();
    void isCurrent_data();
    void isCurrent();
    void writeReplacingKeepsOldFileOnFailure();
    void nextInstallerName_data();
    void nextInstallerName();
    void chooseFreeInstallerNameSkipsUnopenable();
};

// The rows treat both slash and backslash as separators. Parent components that climb out, a
// leading separator, a drive prefix, an empty name and a trailing separator are refused; "."
// components and dots inside names pass.
void PatchFilesTest::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "velmar.dll" << true;
    QTest::newRow("sub folder") << "plugins/res/a.png" << true;
    QTest::newRow("dots in a name") << "a..b/c...txt" << true;
    QTest::newRow("parent") << "../x" << false;
    QTest::newRow("parent in the middle") << "a/../../x" << false;
    QTest::newRow("parent with backslash") << "a\\..\\..\\x" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("absolute backslash") << "\\\\server\\share\\x" << false;
    QTest::newRow("drive") << "C:x" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("folder only") << "plugins/" << false;
    // A lone surrogate once made the separator split give up and return the name whole.
    QTest::newRow("lone low surrogate then parents")
        << (QStringLiteral("a") + QChar(0xdc00) + QStringLiteral("/../../x")) << false;
    // Refused with no parent component at all, so an invalid UTF-16 name is rejected on its own
    // account.
    QTest::newRow("lone high surrogate in a plain name")
        << (QStringLiteral("a") + QChar(0xd800) + QStringLiteral(".txt")) << false;
    // A proper pair forms one character and is accepted like any other.
    QTest::newRow("valid surrogate pair")
        << (QStringLiteral("res/") + QString::fromUcs4(U"\U0001F600") + QStringLiteral(".png")) << true;
    QTest::newRow("dot component") << "a/./b" << true;
    // Components a, b, .., .., .., x: the first two parents return to the top, and the third would
    // leave the folder.
    QTest::newRow("mixed separators up") << "a/b\\..\\../../x" << false;
}

void PatchFilesTest::safeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(PatchFiles::IsSafeName(name), safe);
}

// sizeDelta moves origin_size away from the real length. A false digestRight puts the MD5 of "x"
// in the entry, and an empty onDisk writes no file at all.
void PatchFilesTest::isCurrent_data()
{
    QTest::addColumn<QString>("onDisk");  // file name written in the folder
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");    // entry name
    QTest::addColumn<int>("sizeDelta");   // added to the entry's origin size
    QTest::addColumn<bool>("digestRight");
    QTest::addColumn<bool>("current");
    const QByteArray c = "content of the file";
    QTest::newRow("all match") << "sub/a.bin" << c << "sub/a.bin" << 0 << true << true;
    QTest::newRow("missing") << "" << c << "sub/a.bin" << 0 << true << false;
    QTest::newRow("size differs") << "sub/a.bin" << c << "sub/a.bin" << 1 << true << false;
    QTest::newRow("digest differs") << "sub/a.bin" << c << "sub/a.bin" << 0 << false << false;
    QTest::newRow("empty file") << "e.txt" << QByteArray() << "e.txt" << 0 << true << true;
    // With a wrong digest this file still counts as current, because the path handed over ends in
    // .qcompress and its length equals compressed_size.
    QTest::newRow("resource by compressed size") << "a.bin.qcompress" << c << "a.bin" << 0 << false << true;
}

void PatchFilesTest::isCurrent()
{
    QFETCH(QString, onDisk);
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(int, sizeDelta);
    QFETCH(bool, digestRight);
    QFETCH(bool, current);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    if (!onDisk.isEmpty())
        QVERIFY(pt::writeFile(folder + onDisk, content));
    PatchEntry e;
    e.name = name;
    // The content here is 19 bytes, so sizeDelta 1 gives origin_size 20, one more than the file
    // holds. compressed_size always equals the real length.
    e.origin_size = content.size() + sizeDelta;
    e.compressed_size = content.size();
    e.origin_md5 = QString::fromLatin1(QCryptographicHash::hash(digestRight ? content : QByteArray("x"),
                                                                QCryptographicHash::Md5).toHex());
    // The path follows what was written: name plus .qcompress for the compressed row, otherwise
    // the plain name. A missing file still gets the plain path.
    const QString path = onDisk.endsWith(QLatin1String(".qcompress")) ? folder + name + QStringLiteral(".qcompress")
                                                                       : folder + name;
    QCOMPARE(PatchFiles::IsCurrent(e, path), current);
}

void PatchFilesTest::writeReplacingKeepsOldFileOnFailure()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("keep.bin"));
    QVERIFY(pt::writeFile(target, "old"));
    QString error;
    // The writer puts 4 bytes into the output and then returns false, so the replacing write fails
    // after partial output.
    const bool ok = PatchFiles::WriteReplacing(
        target, [](QFile& out) { return out.write("half") == 4 && false; }, true, &error);
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    // The failed write leaves the target's old bytes intact and no .velmar-part file beside it.
    QCOMPARE(pt::readFile(target), QByteArray("old"));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".velmar-part")));
    // A later write to the same target succeeds, so the failure left nothing in its way.
    QVERIFY(PatchFiles::WriteBytes(target, "new", true, &error));
    QCOMPARE(pt::readFile(target), QByteArray("new"));
}

// A trailing _N counts up as a number, so 9 becomes 10. Otherwise _1 goes before the first dot,
// which keeps the whole suffix: velmar.setup.tar.gz becomes velmar_1.setup.tar.gz, and setup_x
// becomes setup_x_1.
void PatchFilesTest::nextInstallerName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("next");
    QTest::newRow("first") << "setup.exe" << "setup_1.exe";
    QTest::newRow("counting") << "setup_1.exe" << "setup_2.exe";
    QTest::newRow("ten") << "setup_9.exe" << "setup_10.exe";
    QTest::newRow("word after underscore") << "setup_x.exe" << "setup_x_1.exe";
    QTest::newRow("complete suffix") << "velmar.setup.tar.gz" << "velmar_1.setup.tar.gz";
    QTest::newRow("no suffix") << "setup" << "setup_1";
}

void PatchFilesTest::nextInstallerName()
{
    QFETCH(QString, name);
    QFETCH(QString, next);
    QCOMPARE(PatchFiles::NextInstallerName(name), next);
}

void PatchFilesTest::chooseFreeInstallerNameSkipsUnopenable()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // A folder under the name cannot be opened as a file, so the search skips setup.exe and
    // setup_1.exe and takes setup_2.exe, an existing file.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("setup.exe")));   // cannot be opened
    QVERIFY(QDir().mkpath(folder + QStringLiteral("setup_1.exe")));
    QVERIFY(pt::writeFile(folder + QStringLiteral("setup_2.exe"), "kept")); // opens: chosen, not emptied
    QCOMPARE(PatchFiles::ChooseFreeInstallerName(QStringLiteral("setup.exe"), folder), QStringLiteral("setup_2.exe"));
    QCOMPARE(pt::readFile(folder + QStringLiteral("setup_2.exe")), QByteArray("kept"));
    // In a folder that does not exist no name can be opened, and an empty string is returned.
    QVERIFY(PatchFiles::ChooseFreeInstallerName(QStringLiteral("x.exe"), folder + QStringLiteral("missing/")).isEmpty());
}

QTEST_GUILESS_MAIN(PatchFilesTest)
#include "tst_patchfiles.moc"
