// The demo end to end, as ./kit demo runs it but headless and short: run-demo starts the simulated
// platform and velmar_host --demo on the programs already built. The run must sign in, count the
// room's chat, run the vote to its end through the plug-in's dialog, moderate, draw the vote
// overlay into its snapshots, print both summaries, and leave no process behind.
#include "SimRoom.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString Script()
{
    return qEnvironmentVariable("VELMAR_SOURCE_DIR") + QStringLiteral("/host/demo/run-demo");
}

QString BinDir()
{
    return qEnvironmentVariable("VELMAR_BIN_DIR");
}

/// Command lines of the processes still running that mention `marker`.
QStringList ProcessesMentioning(const QString& marker)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : pids) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray line = file.readAll();
        line.replace('\0', ' ');
        if (line.contains(marker.toUtf8()))
            found << QStringLiteral("%1: %2").arg(pid, QString::fromUtf8(line));
    }
    return found;
}

int Number(const QString& text, const QString& pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

/// Colour distance, channel by channel.
bool Near(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

/// Pixels of `rect` in `image` near `colour`.
int CountNear(const QImage& image, const QRect& rect, QRgb colour, int tolerance)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += Near(image.pixel(x, y), colour, tolerance) ? 1 : 0;
    }
    return n;
}

/// The most frequent opaque colour of an image (a bar texture's fill).
QRgb MainColour(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 255)
                ++counts[p];
        }
    }
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

struct Run {
    int exitCode = -1;
    bool finished = false;
    QString out;
};

} // namespace

class DemoRunTest : public QObject {
    Q_OBJECT
private slots:
    void runsToTheEndOrStopsOnRequest_data()
    {
        QTest::addColumn<bool>("stopEarly");
        QTest::newRow("runs its duration, the vote ends") << false;
        QTest::newRow("stopped by SIGTERM while the vote runs") << true;
    }

    void runsToTheEndOrStopsOnRequest()
    {
        QFETCH(bool, stopEarly);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("demo-out"));

        QProcess demo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The vote's ticks are shortened so that the vote ends within the short run; when the run is
        // stopped early the vote keeps its minute.
        if (!stopEarly)
            env.insert(QStringLiteral("VELMAR_POLLMARK_TICK_MS"), QStringLiteral("60"));
        env.remove(QStringLiteral("VELMAR_PASSWORD"));
        demo.setProcessEnvironment(env);
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(Script(), {QStringLiteral("--bin"), BinDir(), QStringLiteral("--out"), out, QStringLiteral("--headless"),
                                 QStringLiteral("--duration"), stopEarly ? QStringLiteral("60") : QStringLiteral("8"),
                                 QStringLiteral("--rate"), QStringLiteral("30"), QStringLiteral("--viewers"),
                                 QStringLiteral("60"), QStringLiteral("--seed"), QStringLiteral("7"),
                                 QStringLiteral("--song-seconds"), QStringLiteral("2")});
        QVERIFY2(demo.waitForStarted(5000), qPrintable(demo.errorString()));
        QString text;
        if (stopEarly) {
            // Once the vote is under way, ask the whole run to stop (as Ctrl-C or a service manager would).
            QTRY_VERIFY_WITH_TIMEOUT((text += QString::fromUtf8(demo.readAll())).contains(QStringLiteral("velmar_host: vote started")), 30000);
            demo.terminate();
        }
        const bool finished = demo.waitForFinished(60000);
        if (!finished) {
            demo.kill();
            demo.waitForFinished(5000);
        }
        text += QString::fromUtf8(demo.readAll());
        QVERIFY2(finished, qPrintable(text));
        QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
        QVERIFY2(demo.exitCode() == 0, qPrintable(text));

        // Nothing outlives the run, and the private folder with the simulator's account is gone.
        QVERIFY2(ProcessesMentioning(out).isEmpty(), qPrintable(ProcessesMentioning(out).join('\n')));
        QVERIFY(QDir(out).entryList({QStringLiteral("run.*")}, QDir::AllEntries | QDir::Hidden).isEmpty());

        // The host's summary.
        QVERIFY2(text.contains(QStringLiteral("velmar_host demo summary")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("login: 维玛主播 (room 520); chat logged in")), qPrintable(text));
        const int chat = Number(text, QStringLiteral("received: \\d+ messages: (\\d+) chat"));
        QVERIFY2(chat >= 0, qPrintable(text));
        if (!stopEarly) { // a run stopped at once may have seen little of the room
            QVERIFY2(chat > 20, qPrintable(text));
            QVERIFY(Number(text, QStringLiteral(", (\\d+) fans level")) > 0);
            QVERIFY(Number(text, QStringLiteral(", (\\d+) user count")) > 0);
            QVERIFY(Number(text, QStringLiteral(", (\\d+) gift")) > 0);
        }
        const int votes = Number(text, QStringLiteral("vote: .* (\\d+) votes counted"));
        QVERIFY2(stopEarly ? votes >= 0 : votes > 0, qPrintable(text));
        if (!stopEarly)
            QVERIFY(Number(text, QStringLiteral("sent: \\d+ chat lines, (\\d+) bans")) > 0);
        QVERIFY(Number(text, QStringLiteral("frames: (\\d+) rendered")) > (stopEarly ? 0 : 100));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("frame time median \\d+\\.\\d+ ms, p99 \\d+\\.\\d+ ms"))));

        // The simulator's summary: what it sent and what the kit sent back.
        QVERIFY2(text.contains(QStringLiteral("simulator sent:")), qPrintable(text));
        const int simVotes = Number(text, QStringLiteral("\\((\\d+) votes in the last of 1 polls"));
        // Every vote the simulator sent during the vote was counted (one may cross its end); when the
        // run is stopped early the simulator keeps talking until it is stopped after the host.
        QVERIFY2(votes <= simVotes && (stopEarly || votes >= simVotes - 2), qPrintable(text));
        const int linesBack = Number(text, QStringLiteral("received from the kit: (\\d+) chat lines"));
        const int bansBack = Number(text, QStringLiteral("received from the kit: \\d+ chat lines, (\\d+) ban requests"));
        QCOMPARE(bansBack, Number(text, QStringLiteral("sent: \\d+ chat lines, (\\d+) bans")));

        if (stopEarly) {
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("vote: .* running, \\d+ s left"))), qPrintable(text));
            QCOMPARE(linesBack, 1); // the vote's announcement; no winner yet
        } else {
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("vote: .* ended: .* winner: [1-4] "))), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("announced: 投票结束：")), qPrintable(text));
            QCOMPARE(linesBack, 2); // the vote's announcement and its winner
        }

        // The vote overlay in the snapshots: the plug-in's card where the summary says, over the
        // host's backdrop, with bars in the plug-in's colours where they belong.
        const QRegularExpressionMatch placed =
            QRegularExpression(QStringLiteral("overlay: Pollmark at (\\d+),(\\d+) size (\\d+)x(\\d+)")).match(text);
        QVERIFY2(placed.hasMatch(), qPrintable(text));
        const QRect card(placed.captured(1).toInt(), placed.captured(2).toInt(), placed.captured(3).toInt(),
            placed.captured(4).toInt());
        const QString snapshot = QDir(out).filePath(stopEarly ? QStringLiteral("snapshots/demo_last.png")
                                                              : QStringLiteral("snapshots/demo_vote_result.png"));
        const QImage frame = QImage(snapshot).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(frame.size(), QSize(1280, 720));
        QVERIFY(QRect(0, 0, 1280, 720).contains(card));

        const QImage back = QImage(BinDir() + QStringLiteral("/plugins/Pollmark/vote_back.png"));
        QCOMPARE(card.size(), back.size()); // natural size on a 720-line canvas
        int same = 0;
        for (int y = 0; y < back.height(); ++y) {
            for (int x = 0; x < back.width(); ++x) {
                const QRgb b = back.pixel(x, y);
                if (qAlpha(b) == 255 && Near(frame.pixel(card.x() + x, card.y() + y), b, 8))
                    ++same;
            }
        }
        QVERIFY2(same > back.width() * back.height() / 2, qPrintable(QString::number(same)));

        const QRgb orange = MainColour(QImage(BinDir() + QStringLiteral("/plugins/Pollmark/vote_proc_light_orange.png")));
        const QRgb blue = MainColour(QImage(BinDir() + QStringLiteral("/plugins/Pollmark/vote_proc_light_blue.png")));
        // The answer rows: below the card's header and title, above its clock.
        const QRect rows(card.x(), card.y() + card.height() * 3 / 10, card.width(), card.height() / 2);
        if (!stopEarly) {
            QVERIFY2(CountNear(frame, rows, orange, 12) > 100, "no leading bar drawn");
            QVERIFY2(CountNear(frame, rows, blue, 12) > 100, "no other bar drawn");
        }

        // The music overlay: the stand-in cloud-music player's songs, in playlist order, each with the
        // player's suffix; its auxiliary windows never; drawn where the summary places it.
        QFile summaryFile(QDir(out).filePath(QStringLiteral("summary.json")));
        QVERIFY(summaryFile.open(QIODevice::ReadOnly));
        const QJsonObject summary = QJsonDocument::fromJson(summaryFile.readAll()).object();
        QCOMPARE(summary.value(QStringLiteral("login")).toString(), QStringLiteral("维玛主播 (room 520)"));
        QCOMPARE(summary.value(QStringLiteral("vote")).toObject().value(QStringLiteral("total")).toInt(), votes);
        const QJsonArray titles = summary.value(QStringLiteral("music")).toObject().value(QStringLiteral("titles")).toArray();
        QVERIFY2(titles.size() >= (stopEarly ? 1 : 2), qPrintable(text));
        QFile playlistFile(qEnvironmentVariable("VELMAR_SOURCE_DIR") + QStringLiteral("/host/demo/tunebar-playlist.txt"));
        QVERIFY(playlistFile.open(QIODevice::ReadOnly));
        const QStringList playlist = QString::fromUtf8(playlistFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(titles.at(i).toString(), playlist.at(i % playlist.size()) + QStringLiteral("- 网易云音乐"));
        QVERIFY2(text.contains(QStringLiteral("music: ")), qPrintable(text));
        QRect music;
        for (const QJsonValue& overlay : summary.value(QStringLiteral("overlays")).toArray()) {
            const QJsonObject o = overlay.toObject();
            if (o.value(QStringLiteral("class")).toString() == QLatin1String("Tunebar"))
                music = QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                    o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
        }
        QVERIFY(QRect(0, 0, 1280, 720).contains(music) && music.width() > 300);
        QVERIFY2(CountNear(frame, music, qRgb(0xDE, 0xDE, 0x00), 16) > 200, "no song title drawn");

        // The password reached neither the output folder nor the log.
        const QByteArray password = SimRoom().password.toUtf8();
        QDirIterator files(out, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(password), qPrintable(file.fileName()));
        }
        QVERIFY(!text.toUtf8().contains(password));
    }

    void aRefusedSignInEndsTheRun()
    {
        // A password from the environment wins over the platform file's; a wrong one is refused by
        // the platform, the host says so without repeating it, and everything stops.
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("demo-out"));
        const QString wrong = QStringLiteral("not the password 42");
        QProcess demo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMAR_PASSWORD"), wrong);
        demo.setProcessEnvironment(env);
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(Script(), {QStringLiteral("--bin"), BinDir(), QStringLiteral("--out"), out, QStringLiteral("--headless"),
                                 QStringLiteral("--duration"), QStringLiteral("60")});
        QVERIFY(demo.waitForFinished(60000));
        const QString text = QString::fromUtf8(demo.readAll());
        QCOMPARE(demo.exitCode(), 1);
        QVERIFY2(text.contains(QStringLiteral("sign-in failed: the platform refused the login")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("simulator received from the kit: 0 chat lines, 0 ban requests")),
            qPrintable(text));
        QVERIFY(!text.contains(wrong));
        QVERIFY(ProcessesMentioning(out).isEmpty());
        QFile log(QDir(out).filePath(QStringLiteral("log.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        QVERIFY(logged.contains("PlatformSession::Login"));
        QVERIFY(!logged.contains(wrong.toUtf8()));
    }
};

QTEST_GUILESS_MAIN(DemoRunTest)
#include "tst_demorun.moc"
