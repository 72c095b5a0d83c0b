/*
 * Checks LogManager through its own files. It covers creating the singleton on demand, the
 * 25-character time stamp in front of every line, local text coming out as UTF-8, long lines, the
 * file being emptied when a second logger opens it, silent failure on a path that can't be made,
 * and lines from several threads staying whole. Each test writes into its own temporary folder and
 * reads the file back.
 */
#include "LogManager.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class LogManagerTest : public QObject {
    Q_OBJECT
private:
    // Splitting on '\n' leaves one empty element after the final line feed; a file that can't be
    // opened gives an empty list.
    static QStringList lines(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    }

private slots:
    void singletonCreatesOnlyOnRequest()
    {
        // Requires that no earlier test left a log singleton behind.
        QVERIFY(Singleton<LogManager>::Instance(false) == nullptr);
        QTemporaryDir dir;
        // Instance(true) creates log.txt in the current folder, so the test moves into a temporary
        // one first.
        QVERIFY(QDir::setCurrent(dir.path()));
        LogManager* log = Singleton<LogManager>::Instance(true);
        QVERIFY(log);
        QCOMPARE(Singleton<LogManager>::Instance(false), log);
        QVERIFY(QFile::exists(dir.filePath("log.txt")));
        Singleton<LogManager>::Release();
        QVERIFY(Singleton<LogManager>::Instance(false) == nullptr);
        // Moves back out before the temporary folder is removed.
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
    }

    void lineFormat()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        LogManager log(path);
        log.ToFile("%s::%s code %d", "VelmarDanmuConnection", "HandleReceive", 51);
        log.ToFile("trailing\n");
        const QStringList l = lines(path);
        QCOMPARE(l.size(), 4); // two lines, the empty one after the trailing line feed, and the end
        // The stamp "yyyy-MM-dd hh:mm:ss.zzz: " has 23 + 2 = 25 characters, hence mid(25) below.
        const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: "));
        QVERIFY(stamp.match(l[0]).hasMatch());
        QCOMPARE(l[0].mid(25), QStringLiteral("VelmarDanmuConnection::HandleReceive code 51"));
        QCOMPARE(l[1].mid(25), QStringLiteral("trailing"));
        QCOMPARE(l[2], QString());
        QCOMPARE(l[3], QString());
    }

    void localTextReachesFileAsUtf8()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        LogManager log(path);
        // Text in the local encoding goes in, and the file, read back as UTF-8, must hold the same
        // characters.
        const QByteArray local = QStringLiteral("连接服务器失败，重试").toLocal8Bit();
        log.ToFile("%s", local.constData());
        QCOMPARE(lines(path).first().mid(25), QStringLiteral("连接服务器失败，重试"));
    }

    void longLineIsNotTruncated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        LogManager log(path);
        const QByteArray big(100000, 'x');
        log.ToFile("[%s]", big.constData());
        // 25 stamp characters, then the two brackets and the 100000 x's.
        QCOMPARE(lines(path).first().size(), 25 + 100002);
    }

    void secondLoggerEmptiesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        {
            LogManager first(path);
            first.ToFile("one");
        }
        // One line plus the empty element left after its line feed.
        QCOMPARE(lines(path).size(), 2);
        LogManager second(path);
        // Only constructing the second logger is enough to empty the file.
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    void unwritablePathIsSilent()
    {
        QTemporaryDir dir;
        // A path under a regular file can never be created, whoever runs the test.
        QFile blocker(dir.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = dir.filePath("not-a-folder/velmar/log.txt");
        LogManager log(path);
        log.ToFile("lost");
        log.ToFile("lost again");  // the logger stays usable after the failure
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(QFileInfo(blocker.fileName()).size(), 0);  // nothing went into the way-blocking file
    }

    void concurrentLinesStayWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        LogManager log(path);
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            // Captures the log by reference; that is sound here because every thread is joined
            // below, before the log goes away.
            threads << QThread::create([&log, t] {
                for (int i = 0; i < 200; ++i)
                    log.ToFile("thread %d line %d %s", t, i, "abcdefghijklmnopqrstuvwxyz");
            });
            threads.last()->start();
        }
        for (QThread* th : threads) {
            QVERIFY(th->wait(30000));
            delete th;
        }
        const QStringList l = lines(path);
        // 4 threads × 200 lines = 800 lines, plus the empty element after the last line feed.
        QCOMPARE(l.size(), 801);
        // Each line must be a single message after its stamp; pieces of two messages mixed into
        // one line would fail the match.
        const QRegularExpression whole(QStringLiteral("^.{25}thread \\d line \\d+ abcdefghijklmnopqrstuvwxyz$"));
        for (int i = 0; i < 800; ++i)
            QVERIFY2(whole.match(l[i]).hasMatch(), qPrintable(l[i]));
    }
};

QTEST_GUILESS_MAIN(LogManagerTest)
#include "tst_logmanager.moc"
