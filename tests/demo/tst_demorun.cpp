// The demo end to end, as ./kit demo runs it but short: run-demo starts the simulated platform and
// velmar_demo on the programs already built, headless and with a window on a private X server. The
// run must sign in, count the room's chat, run the vote through the plug-in's dialog, moderate,
// draw the vote overlay into its snapshots, write both summaries (the host's also as summary.json,
// which these tests read) and leave no process behind.
#include "DemoRunOutput.h"
#include "PrivateServer.h"
#include "SimRoom.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace DemoRunOutput;
using VelmarTest::BinDir;

QString Script()
{
    return VelmarTest::SourceDir() + QStringLiteral("/host/demo/run-demo");
}

/// Runs run-demo with `args` (besides --bin, --out and the room's pace) and waits until it ends;
/// (in `workDir` when given); with `stopAfter` set the run is asked to stop (SIGTERM, as Ctrl-C or a service manager would)
/// once its output holds that text. Returns the merged output; `finished` tells whether it ended.
QString RunDemo(const QString& out, const QStringList& args, const QProcessEnvironment& env, const QString& stopAfter,
                int* exitCode, bool* finished, const QString& workDir = QString())
{
    QProcess demo;
    demo.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        demo.setWorkingDirectory(workDir);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(Script(), QStringList{QStringLiteral("--bin"), BinDir(), QStringLiteral("--out"), out,
                                     QStringLiteral("--rate"), QStringLiteral("30"), QStringLiteral("--viewers"),
                                     QStringLiteral("60"), QStringLiteral("--seed"), QStringLiteral("7")}
                             + args);
    *finished = false;
    *exitCode = -1;
    if (!demo.waitForStarted(5000))
        return demo.errorString();
    QString text;
    if (!stopAfter.isEmpty()) {
        QElapsedTimer waited;
        waited.start();
        while (!text.contains(stopAfter) && demo.state() == QProcess::Running && waited.elapsed() < 60000) {
            demo.waitForReadyRead(500);
            text += QString::fromUtf8(demo.readAll());
        }
        demo.terminate();
    }
    *finished = demo.waitForFinished(90000);
    if (!*finished) {
        demo.kill();
        demo.waitForFinished(5000);
    }
    text += QString::fromUtf8(demo.readAll());
    *exitCode = demo.exitStatus() == QProcess::NormalExit ? demo.exitCode() : -2;
    return text;
}

/// The demo's line once the vote's dialog first shows votes (the stopped run is stopped after it).
const QString kVotesCounted = QStringLiteral("velmar_demo: vote counting: ");

/// Checks the vote section of summary.json against itself: each answer's percentage is its share
/// of the votes, and the leaders have the most votes.
void VerifyVoteConsistent(const QJsonObject& vote)
{
    const QJsonArray answers = vote.value(QStringLiteral("answers")).toArray();
    QCOMPARE(answers.size(), 4);
    int total = 0, best = 0;
    for (const QJsonValue& a : answers) {
        total += a.toObject().value(QStringLiteral("votes")).toInt();
        best = qMax(best, a.toObject().value(QStringLiteral("votes")).toInt());
    }
    QCOMPARE(vote.value(QStringLiteral("votes")).toInt(), total);
    for (const QJsonValue& a : answers) {
        const int votes = a.toObject().value(QStringLiteral("votes")).toInt();
        // As the plug-in computes it: the share as a float, times 100, truncated.
        const int share = total > 0 ? int(float(votes) / float(total) * 100.0f) : 0;
        const QString percent = QStringLiteral("%1%").arg(share);
        QCOMPARE(a.toObject().value(QStringLiteral("percent")).toString(), percent);
    }
    for (const QJsonValue& leader : vote.value(QStringLiteral("leaders")).toArray())
        QCOMPARE(answers.at(leader.toInt() - 1).toObject().value(QStringLiteral("votes")).toInt(), best);
}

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

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The vote's ticks are shortened so that the vote ends within the short run; when the run is
        // stopped early the vote keeps its minute.
        if (!stopEarly)
            env.insert(QStringLiteral("VELMAR_TEST_POLLMARK_TICK_MS"), QStringLiteral("60"));
        env.remove(QStringLiteral("VELMAR_PASSWORD"));
        // A home of its own, empty, with no XDG folders named, and a working folder of its own: the
        // run must leave both as they were (everything it writes belongs in its output folder).
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString workDir = dir.filePath(QStringLiteral("started-here"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(workDir));
        env.insert(QStringLiteral("HOME"), home);
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.remove(QLatin1String(variable));
        int exitCode = -1;
        bool finished = false;
        const QString text = RunDemo(out,
                                     {QStringLiteral("--headless"), QStringLiteral("--duration"),
                                      stopEarly ? QStringLiteral("60") : QStringLiteral("8"),
                                      QStringLiteral("--song-seconds"), QStringLiteral("2")},
                                     env, stopEarly ? kVotesCounted : QString(), &exitCode, &finished, workDir);
        QVERIFY2(finished, Tail(text).constData());
        QVERIFY2(exitCode == 0, Tail(text).constData());
        QCOMPARE(EntriesBelow(home), QStringList());
        QCOMPARE(EntriesBelow(workDir), QStringList());
        // Its output is the demo's lines and the summaries, without traces or Qt's warnings.
        QCOMPARE(TraceLines(text), QStringList());
        // The simulator's log is in the output folder too.
        QVERIFY(QFile::exists(QDir(out).filePath(QStringLiteral("sim/log.txt"))));

        // Nothing outlives the run, and the private folder with the simulator's account is gone.
        QVERIFY2(ProcessesMentioning(out).isEmpty(), qPrintable(ProcessesMentioning(out).join('\n')));
        QVERIFY(QDir(out).entryList({QStringLiteral("run.*")}, QDir::AllEntries | QDir::Hidden).isEmpty());

        // The host's summary: printed, and in summary.json.
        QVERIFY2(text.contains(QStringLiteral("velmar_demo summary")), Tail(text).constData());
        const QJsonObject summary = ReadSummary(out);
        QVERIFY2(!summary.isEmpty(), Tail(text).constData());
        QCOMPARE(summary.value("run").toObject().value("mode").toString(), QStringLiteral("headless"));
        QCOMPARE(summary.value("run").toObject().value("canvas").toString(), QStringLiteral("1280x720"));
        const QJsonObject login = summary.value("login").toObject();
        QCOMPARE(login.value("text").toString(), QStringLiteral("维玛主播 (room 520)"));
        // Headless: the platform's login call directly (with a window it is the login window).
        QCOMPARE(login.value("path").toString(), QStringLiteral("direct sign-in (password login call)"));
        QVERIFY(login.value("chat_logged_in").toBool());
        QVERIFY(login.value("chat_login_ms").toInt() > 0);
        // The room went live by the default route, and the show ended before the host did; the
        // ingest's figures (merged in by run-demo after the simulator ended) agree with the pusher's.
        const QJsonObject onAir = summary.value("on_air").toObject();
        QVERIFY2(onAir.value("started").toBool(), Tail(text).constData());
        QCOMPARE(onAir.value("route").toString(), QStringLiteral("tunnel"));
        QCOMPARE(onAir.value("state").toString(), QStringLiteral("idle"));
        const QJsonObject ingest = onAir.value("ingest").toObject();
        QVERIFY2(!ingest.isEmpty(), Tail(text).constData());
        QVERIFY2(FramesAgree(onAir), qPrintable(QJsonDocument(onAir).toJson()));
        QVERIFY2(text.contains(QStringLiteral("  on air: ingest received ")), Tail(text).constData());
        const QJsonObject received = summary.value("received").toObject();
        if (!stopEarly) { // a run stopped at once may have seen little of the room
            QVERIFY2(received.value("chat").toInt() > 20, Tail(text).constData());
            QVERIFY(received.value("fans_level").toInt() > 0);
            QVERIFY(received.value("user_count").toInt() > 0);
            QVERIFY(received.value("gift").toInt() > 0);
        }
        int kinds = 0;
        for (auto it = received.begin(); it != received.end(); ++it)
            kinds += it.key() == QLatin1String("total") ? 0 : it.value().toInt();
        QCOMPARE(received.value("total").toInt(), kinds);
        const QJsonObject sent = summary.value("sent").toObject();
        if (!stopEarly)
            QVERIFY(sent.value("bans").toInt() > 0);
        const QJsonObject frames = summary.value("frames").toObject();
        QVERIFY(frames.value("rendered").toInt() > (stopEarly ? 0 : 100));
        QVERIFY(frames.value("median_ms").toDouble() > 0);
        QVERIFY(frames.value("p99_ms").toDouble() >= frames.value("median_ms").toDouble());
        QVERIFY(frames.value("first_frame_ms").toInt() > 0);

        const QJsonObject vote = summary.value("vote").toObject();
        QCOMPARE(vote.value("question").toString(), QStringLiteral("下一局玩什么英雄？"));
        VerifyVoteConsistent(vote);
        const int votes = vote.value("votes").toInt();
        // The stopped run was stopped only once the demo said it counted votes.
        QVERIFY2(votes > 0, Tail(text).constData());

        // The simulator's summary: what it sent and what the kit sent back.
        QVERIFY2(text.contains(QStringLiteral("simulator sent:")), Tail(text).constData());
        const int simVotes = Number(text, QStringLiteral("\\((\\d+) votes in the last of 1 polls"));
        // Every vote the simulator sent during the vote was counted for the answer it was sent for
        // (one may cross the vote's end); when the run is stopped early the simulator keeps talking
        // until it is stopped after the host.
        QVERIFY2(votes <= simVotes && (stopEarly || votes >= simVotes - 2), Tail(text).constData());
        QMap<int, int> simPerAnswer;
        QVERIFY2(SimVotesPerAnswer(text, &simPerAnswer), Tail(text).constData());
        for (const QJsonValue& a : vote.value("answers").toArray()) {
            const int number = a.toObject().value("number").toInt();
            const int counted = a.toObject().value("votes").toInt();
            const int simSent = simPerAnswer.value(number);
            QVERIFY2(counted <= simSent && (stopEarly || counted >= simSent - 2),
                     qPrintable(QStringLiteral("answer %1: %2 counted, %3 sent\n").arg(number).arg(counted).arg(simSent)
                                + QString::fromUtf8(Tail(text))));
        }
        const int linesBack = Number(text, QStringLiteral("received from the kit: (\\d+) chat lines"));
        const int bansBack = Number(text, QStringLiteral("received from the kit: \\d+ chat lines, (\\d+) ban requests"));
        QCOMPARE(bansBack, sent.value("bans").toInt());
        QCOMPARE(linesBack, sent.value("chat_lines").toInt());

        // The room manager plug-in, set up through its dialog, did all the banning; its timed lines and
        // welcomes are the rest of what the kit said besides the vote's lines.
        const QJsonObject manager = summary.value("room_manager").toObject();
        QVERIFY2(manager.value("configured").toBool(), Tail(text).constData());
        QCOMPARE(manager.value("keyword_bans").toInt(), sent.value("bans").toInt());
        // What its dialog stored, as the saved scene holds it: the four keywords (blocking switched
        // off again at the end, before its records were read), the timed line every half minute,
        // the welcomes.
        const QJsonObject managerData = SavedSourceData(out, QStringLiteral("RoomwardenPlugin"));
        QCOMPARE(managerData.value("block_text").toString(), QStringLiteral("代练;加微信;免费领;刷钻石"));
        QCOMPARE(managerData.value("block_open").toString(), QStringLiteral("0"));
        QCOMPARE(managerData.value("auto_speak_open").toString(), QStringLiteral("1"));
        QCOMPARE(managerData.value("auto_speak_time").toString(), QStringLiteral("30"));
        QCOMPARE(managerData.value("auto_speak_text").toString(),
                 QStringLiteral("喜欢主播的点个关注，弹幕发数字参与投票～"));
        QCOMPARE(managerData.value("auto_welcome_open").toString(), QStringLiteral("1"));
        QCOMPARE(managerData.value("auto_welcome_text").toString(), QStringLiteral("欢迎 #观众# 进入直播间！"));
        const int managerLines = manager.value("timed_lines").toInt() + manager.value("welcomes").toInt();
        if (!stopEarly) {
            QVERIFY2(manager.value("welcomes").toInt() > 0, Tail(text).constData());
            QCOMPARE(manager.value("timed_lines").toInt(), 0); // 8 s: before the first 30 s
            // Its block list, read from the platform at the end, holds the viewers it banned.
            QVERIFY2(manager.value("block_rows").toInt() > 0, Tail(text).constData());
            // Read with blocking off once every ban was answered: no answer adds a row to the loaded
            // list, so the table holds at most one row per ban.
            QVERIFY2(manager.value("block_rows").toInt() <= manager.value("keyword_bans").toInt(), Tail(text).constData());
            QVERIFY2(manager.value("gift_rows").toInt() > 0, Tail(text).constData());
        }
        // Before the records were read the plug-in stopped banning and the server answered every ban.
        QVERIFY2(manager.value("read_with_blocking_off").toBool(), Tail(text).constData());
        QCOMPARE(manager.value("ban_answers").toInt(), manager.value("keyword_bans").toInt());
        // The simulator's block list is made of those bans (one entry per viewer).
        const int simBlocked = Number(text, QStringLiteral("the room's block list holds (\\d+) viewers"));
        QVERIFY2(simBlocked <= manager.value("keyword_bans").toInt(), Tail(text).constData());
        if (!stopEarly)
            QVERIFY2(simBlocked >= manager.value("block_rows").toInt(), Tail(text).constData());

        // The gift-thanks overlay thanked the room's gifts.
        const QJsonObject thanks = summary.value("thanks").toObject();
        QVERIFY2(thanks.value("configured").toBool(), Tail(text).constData());
        QVERIFY(thanks.value("thanks_shown").toInt() <= received.value("gift").toInt());
        if (!stopEarly)
            QVERIFY2(thanks.value("thanks_shown").toInt() > 0, Tail(text).constData());

        // The chat reader spoke the room into run-demo's private sound server: every sentence queued
        // was spoken, dropped from the full queue, passed over as stale, failed, not played, or still
        // waiting at the end.
        const QJsonObject speech = summary.value("speech").toObject();
        QVERIFY2(speech.value("attached").toBool(), Tail(text).constData());
        const int queued = speech.value("queued").toInt();
        const int spoken = speech.value("spoken").toInt();
        QVERIFY2(spoken + speech.value("dropped").toInt() + speech.value("stale").toInt()
                         + speech.value("failed").toInt() + speech.value("not_played").toInt()
                     <= queued,
                 Tail(text).constData());
        QCOMPARE(speech.value("failed").toInt(), 0);
        const QJsonObject latency = speech.value("latency").toObject();
        QCOMPARE(latency.value("count").toInt(), spoken);
        if (!stopEarly) {
            QVERIFY2(queued > 0 && spoken > 0, Tail(text).constData());
            QCOMPARE(speech.value("not_played").toInt(), 0); // the private sound server took them
            QVERIFY(latency.value("p50_ms").toDouble() >= 0);
            QVERIFY(latency.value("p95_ms").toDouble() >= latency.value("p50_ms").toDouble());
            QVERIFY(latency.value("max_ms").toDouble() >= latency.value("p95_ms").toDouble());
        }
        // Headless: the first sentences' WAV files are kept in <out>/speech/.
        const QJsonArray speechFiles = speech.value("files").toArray();
        QCOMPARE(speech.value("dir").toString(), QDir(out).filePath(QStringLiteral("speech")));
        QVERIFY(speechFiles.size() <= 10);
        if (!stopEarly)
            QVERIFY2(!speechFiles.isEmpty(), Tail(text).constData());
        for (const QJsonValue& f : speechFiles) {
            QFile wav(f.toString());
            QVERIFY2(wav.open(QIODevice::ReadOnly), qPrintable(f.toString()));
            QVERIFY(wav.size() > 44);
            QCOMPARE(wav.read(4), QByteArray("RIFF"));
        }
        QVERIFY2(text.contains(QStringLiteral("  speech: %1 sentences queued").arg(queued)), Tail(text).constData());

        // The network check ran once, against the simulated CDNs, and both figures are in the summary
        // (their accuracy is tst_speedtest's business; a busy demo only has to give a speed).
        const QJsonObject speedTest = summary.value("speed_test").toObject();
        QVERIFY2(speedTest.value("ran").toBool(), Tail(text).constData());
        QVERIFY2(speedTest.value("finished").toBool(), Tail(text).constData());
        QCOMPARE(speedTest.value("total").toInt(), 59);
        QCOMPARE(speedTest.value("steps").toInt(), 59);
        for (const char* network : {"first", "second"}) {
            const QJsonObject result = speedTest.value(QLatin1String(network)).toObject();
            QVERIFY2(result.value("ok").toBool(), Tail(text).constData());
            QVERIFY2(result.value("mbps").toDouble() > 0, Tail(text).constData());
        }
        QVERIFY2(text.contains(QStringLiteral("  speed test: 线路一 ")), Tail(text).constData());

        if (stopEarly) {
            QCOMPARE(vote.value("state").toString(), QStringLiteral("running"));
            QVERIFY(vote.value("seconds_left").toInt() > 0);
            QVERIFY(vote.value("announced").toString().isEmpty());
            QCOMPARE(linesBack - managerLines, 1); // the vote's announcement; no winner yet
        } else {
            QCOMPARE(vote.value("state").toString(), QStringLiteral("ended"));
            QCOMPARE(vote.value("seconds_left").toInt(), 0);
            QVERIFY(!vote.value("leaders").toArray().isEmpty());
            QVERIFY2(vote.value("announced").toString().startsWith(QStringLiteral("投票结束：")),
                     Tail(text).constData());
            QCOMPARE(linesBack - managerLines, 2); // the vote's announcement and its winner
        }

        // The vote overlay in the snapshots: the plug-in's card where the summary says, over the
        // host's backdrop, with bars in the plug-in's colours where they belong.
        const QJsonArray overlays = summary.value("overlays").toArray();
        QJsonObject placed, thanksPlaced;
        QStringList classes;
        for (const QJsonValue& o : overlays) {
            classes << o.toObject().value("class").toString();
            if (classes.last() == QLatin1String("Pollmark"))
                placed = o.toObject();
            if (classes.last() == QLatin1String("ThankeryPlugin"))
                thanksPlaced = o.toObject();
        }
        QCOMPARE(classes, (QStringList{"RoomwardenPlugin", "ThankeryPlugin", "Pollmark", "Tunebar", "Speakchat", "Phonecast"}));
        // The thanks overlay got its measured size from its dialog and sits at the bottom left.
        const QRect thanksRect(thanksPlaced.value("x").toInt(), thanksPlaced.value("y").toInt(),
            thanksPlaced.value("width").toInt(), thanksPlaced.value("height").toInt());
        QVERIFY2(thanksRect.width() > 100 && thanksRect.height() >= 90, qPrintable(QString::number(thanksRect.height())));
        QVERIFY(thanksRect.left() < 100 && thanksRect.bottom() > 600);
        const QRect card(placed.value("x").toInt(), placed.value("y").toInt(), placed.value("width").toInt(),
                         placed.value("height").toInt());
        const QString snapshot = QDir(out).filePath(stopEarly ? QStringLiteral("snapshots/demo_last.png")
                                                              : QStringLiteral("snapshots/demo_vote_result.png"));
        QVERIFY(summary.value("snapshots").toObject().value("files").toArray().contains(snapshot));
        const QImage frame = QImage(snapshot).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(frame.size(), QSize(1280, 720));
        QVERIFY(QRect(0, 0, 1280, 720).contains(card));
        // The thanks overlay's text (its lines, or the idle invitation) in its default yellow.
        int yellow = 0;
        for (int y = thanksRect.top(); y <= thanksRect.bottom() && y < 720; ++y) {
            for (int x = thanksRect.left(); x <= thanksRect.right() && x < 1280; ++x)
                yellow += Near(frame.pixel(x, y), qRgb(0xDE, 0xDE, 0x00), 40) ? 1 : 0;
        }
        QVERIFY2(yellow > 200, qPrintable(QString::number(yellow)));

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
        const QJsonObject musicJson = summary.value(QStringLiteral("music")).toObject();
        QVERIFY2(musicJson.value(QStringLiteral("configured")).toBool(), Tail(text).constData());
        const QJsonArray titles = musicJson.value(QStringLiteral("titles")).toArray();
        QVERIFY2(titles.size() >= (stopEarly ? 1 : 2), Tail(text).constData());
        QFile playlistFile(qEnvironmentVariable("VELMAR_SOURCE_DIR") + QStringLiteral("/host/demo/tunebar-playlist.txt"));
        QVERIFY(playlistFile.open(QIODevice::ReadOnly));
        const QStringList playlist = QString::fromUtf8(playlistFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The player starts its first song just before the host, so a host that starts slowly (a
        // busy machine, a sanitized build) first finds a later one: from there on, playlist order.
        QStringList shownSongs;
        for (const QString& song : playlist)
            shownSongs << song + QStringLiteral("- 网易云音乐");
        const int firstSong = titles.isEmpty() ? 0 : int(shownSongs.indexOf(titles.at(0).toString()));
        QVERIFY2(firstSong >= 0, qPrintable(titles.at(0).toString()));
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(titles.at(i).toString(), shownSongs.at((firstSong + i) % shownSongs.size()));
        QVERIFY2(text.contains(QStringLiteral("music: ")), Tail(text).constData());
        QRect music;
        for (const QJsonValue& overlay : summary.value(QStringLiteral("overlays")).toArray()) {
            const QJsonObject o = overlay.toObject();
            if (o.value(QStringLiteral("class")).toString() == QLatin1String("Tunebar"))
                music = QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                    o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
        }
        QVERIFY(QRect(0, 0, 1280, 720).contains(music) && music.width() > 300);
        QVERIFY(!music.intersects(thanksRect) && !music.intersects(card)); // the thanks draw in the same yellow
        QVERIFY2(CountNear(frame, music, qRgb(0xDE, 0xDE, 0x00), 16) > 200, "no song title drawn");

        // The picture is clean in every snapshot, and was in every frame: each overlay that draws on
        // the canvas, off the others and off the backdrop's texts (the song title once sat over the
        // room's title, the thanks over the backdrop's footer).
        QStringList drawn;
        const QString checkedShot = stopEarly ? QStringLiteral("demo_last") : QStringLiteral("demo_vote_result");
        const QStringList layoutFaults = LayoutFaults(summary, checkedShot, &drawn);
        QVERIFY2(layoutFaults.isEmpty(), qPrintable(layoutFaults.join('\n')));
        QStringList expectedDrawn{"ThankeryPlugin", "Pollmark", "Tunebar"};
        if (!stopEarly)
            expectedDrawn << "Phonecast";
        for (const QString& overlay : expectedDrawn)
            QVERIFY2(drawn.contains(overlay), qPrintable(checkedShot + QStringLiteral(": ") + drawn.join(' ')));

        // The phone: the wizard's QR code was read back and the stand-in phone pushed to exactly that
        // address, on loopback; its pictures reached the scene and its sound the private sound server.
        const QJsonObject phone = summary.value(QStringLiteral("phone")).toObject();
        QVERIFY2(phone.value(QStringLiteral("attached")).toBool(), Tail(text).constData());
        if (!stopEarly) { // a run stopped as the vote starts may end before the phone's turn
            QVERIFY2(phone.value(QStringLiteral("qr_url")).toString().startsWith(QStringLiteral("rtmp://127.0.0.1:")),
                     Tail(text).constData());
            QVERIFY2(text.contains(QStringLiteral("  phone: QR code rtmp://127.0.0.1:")), Tail(text).constData());
            QVERIFY2(phone.value(QStringLiteral("connected")).toBool(), Tail(text).constData());
            // Pictures keep coming, not just one: how many fit into the seconds left of a short run
            // depends on the machine (the sanitized host shares two cores with the show's encoder,
            // the stand-in phone and the ingest; ~45 were seen where 150 would be the phone's rate).
            QVERIFY2(phone.value(QStringLiteral("pictures_shown")).toInt() > 20, Tail(text).constData());
            QCOMPARE(phone.value(QStringLiteral("picture_size")).toString(), QStringLiteral("288x512"));
            QVERIFY(phone.value(QStringLiteral("sound_bytes_played")).toDouble() > 44100);
            const QJsonObject phoneLatency = phone.value(QStringLiteral("latency")).toObject();
            QVERIFY(phoneLatency.value(QStringLiteral("count")).toInt() > 0);
            QVERIFY(phoneLatency.value(QStringLiteral("p95_ms")).toDouble() >= phoneLatency.value(QStringLiteral("p50_ms")).toDouble());
            // The snapshot taken once the phone cast: its test pattern's red and cyan bars in the middle.
            const QString phoneShot = QDir(out).filePath(QStringLiteral("snapshots/phonecast.png"));
            QVERIFY(summary.value("snapshots").toObject().value("files").toArray().contains(phoneShot));
            const QImage cast = QImage(phoneShot).convertToFormat(QImage::Format_RGB32);
            const QRect middle(480, 100, 340, 560);
            QVERIFY2(CountNear(cast, middle, qRgb(0xFF, 0x00, 0x00), 40) > 2000, "no phone picture drawn");
            QVERIFY2(CountNear(cast, middle, qRgb(0x00, 0xFF, 0xFF), 40) > 2000, "no phone picture drawn");
        }

        // The password reached neither the output folder nor the log, nor did the acceleration
        // service's account id (the kit's default account, which the simulated service knows).
        const QByteArray password = SimRoom().password.toUtf8();
        const QByteArray accelAccount("3f9a0c27e5b14d68a2c7f03e91b5d4a6");
        QDirIterator files(out, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            QVERIFY2(!content.contains(password), qPrintable(file.fileName()));
            QVERIFY2(!content.contains(accelAccount), qPrintable(file.fileName()));
        }
        QVERIFY(!text.toUtf8().contains(password));
        QVERIFY(!text.toUtf8().contains(accelAccount));
    }

    void soakCountsMemoryFramesAndChatCrashes()
    {
        // A short soak: memory sampled every 2 s, the simulated chat service crashed twice (at a
        // third and two thirds of the run, back 3 s later); the chat must log in again after each.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("demo-out"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("VELMAR_PASSWORD"));
        int exitCode = -1;
        bool finished = false;
        const QString text = RunDemo(out,
                                     {QStringLiteral("--headless"), QStringLiteral("--duration"), QStringLiteral("30"),
                                      QStringLiteral("--sample-seconds"), QStringLiteral("2"),
                                      QStringLiteral("--chat-kills"), QStringLiteral("2")},
                                     env, QString(), &exitCode, &finished);
        QVERIFY2(finished, Tail(text).constData());
        QVERIFY2(exitCode == 0, Tail(text).constData());
        QVERIFY2(ProcessesMentioning(out).isEmpty(), qPrintable(ProcessesMentioning(out).join('\n')));
        QVERIFY2(text.contains(QStringLiteral("simulator chat crashes: 2")), Tail(text).constData());

        const QJsonObject summary = ReadSummary(out);
        const QJsonObject soak = summary.value("soak").toObject();
        QVERIFY2(!soak.isEmpty(), Tail(text).constData());
        const QJsonObject chat = soak.value("chat").toObject();
        QCOMPARE(chat.value("kills").toInt(), 2);
        QCOMPARE(chat.value("kill_requests_failed").toInt(), 0);
        QVERIFY2(chat.value("relogins").toInt() == 2, Tail(text).constData());
        QCOMPARE(chat.value("logins").toInt(), 3); // the first and one after each crash
        QVERIFY(chat.value("drops").toInt() >= 2);
        const QJsonArray relogins = chat.value("relogin_ms").toArray();
        QCOMPARE(relogins.size(), 2);
        for (const QJsonValue& ms : relogins)
            QVERIFY(ms.toDouble() > 0 && ms.toDouble() < 15000);

        // Both processes sampled all along, every 2 s, and at the end.
        QCOMPARE(soak.value("sample_seconds").toInt(), 2);
        const QJsonArray samples = soak.value("samples").toArray();
        QVERIFY2(samples.size() >= 15, qPrintable(QString::number(samples.size())));
        double previous = -1;
        for (const QJsonValue& v : samples) {
            const QJsonObject sample = v.toObject();
            QVERIFY(sample.value("t").toDouble() >= previous);
            previous = sample.value("t").toDouble();
            QVERIFY(sample.value("host_rss_kb").toDouble() > 1000);
            QVERIFY(sample.value("sim_rss_kb").toDouble() > 1000);
        }
        QVERIFY(previous >= 28);
        const QJsonObject host = soak.value("host_rss_kb").toObject();
        QVERIFY(host.value("first_after_warm_up").toDouble() > 1000);
        QCOMPARE(host.value("last").toDouble(), samples.last().toObject().value("host_rss_kb").toDouble());
        QVERIFY(host.value("max").toDouble() >= host.value("last").toDouble());
        QVERIFY(soak.value("cpu_seconds").toObject().value("host").toDouble() > 0);
        QVERIFY(soak.value("cpu_seconds").toObject().value("simulator").toDouble() > 0);

        // Every frame of the run, as the frame figures count them.
        const QJsonObject frames = soak.value("frames").toObject();
        QCOMPARE(frames.value("count").toInt(), summary.value("frames").toObject().value("rendered").toInt());
        QVERIFY(frames.value("count").toInt() > 100);
        QVERIFY(frames.value("max_render_ms").toDouble() > 0);
        QVERIFY(frames.value("slowest").toArray().size() <= 5);
        QVERIFY2(text.contains(QStringLiteral("the chat logged in again 2 times")), Tail(text).constData());
    }

    void withAWindowReportsTheVoteAsItStands()
    {
        // With a window the vote's modal dialog is open only now and then; the summary must still
        // give the vote as it stands when the run ends, not as the dialog showed it at the start.
        VelmarTest::PrivateXServer x(QStringLiteral("1920x1080x24"));
        // Xvfb is in the kit's dependency list: a machine without it is not set up, which fails.
        QVERIFY2(x.IsRunning(), qPrintable(x.Error() + QStringLiteral(" (install the packages listed in deps/apt.txt)")));
        // The xcb platform asks the session bus about accessibility: a bus of the test's own.
        VelmarTest::PrivateSessionBus bus;
        QVERIFY2(bus.IsRunning(), qPrintable(bus.Error() + QStringLiteral(" (install the packages listed in deps/apt.txt)")));
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("demo-out"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(x.Variable()), x.Address());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The demo paints with QPainter; without GL integration Mesa's GLX is never loaded (it
        // keeps an allocation for the life of the process that the leak checker would report).
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QString::fromLatin1(bus.Variable()), bus.Address()); // never the user's bus
        env.remove(QStringLiteral("VELMAR_PASSWORD"));
        env.remove(QStringLiteral("VELMAR_TEST_POLLMARK_TICK_MS")); // the vote runs its minute, past the run
        // No sound server answers (as under a bare X server): the run plays into one of its own.
        env.insert(QStringLiteral("PULSE_SERVER"),
                   QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-sound-server")));
        int exitCode = -1;
        bool finished = false;
        const QString text =
            RunDemo(out, {QStringLiteral("--duration"), QStringLiteral("20")}, env, QString(), &exitCode, &finished);
        QVERIFY2(finished, Tail(text).constData());
        QVERIFY2(exitCode == 0, Tail(text).constData());
        QVERIFY2(ProcessesMentioning(out).isEmpty(), qPrintable(ProcessesMentioning(out).join('\n')));

        const QJsonObject summary = ReadSummary(out);
        QVERIFY2(!summary.isEmpty(), Tail(text).constData());
        QCOMPARE(summary.value("run").toObject().value("mode").toString(), QStringLiteral("window"));
        const double runSeconds = summary.value("run").toObject().value("seconds").toDouble();
        const double loginSeconds = summary.value("login").toObject().value("chat_login_ms").toDouble() / 1000.0;
        QVERIFY2(loginSeconds > 0 && loginSeconds < runSeconds - 8, Tail(text).constData());

        const QJsonObject vote = summary.value("vote").toObject();
        QCOMPARE(vote.value("state").toString(), QStringLiteral("running"));
        VerifyVoteConsistent(vote);
        // The vote started once the chat was up and ran until the end of the run: its clock has gone
        // down by about that much (a few seconds either way for the ticks, the dialog's rounding and
        // the way out).
        const int left = vote.value("seconds_left").toInt();
        const double ran = runSeconds - loginSeconds;
        QVERIFY2(left <= 60 - int(ran) + 4 && left >= 60 - int(ran) - 4,
                 qPrintable(QStringLiteral("%1 s left after %2 s: %3").arg(left).arg(ran).arg(text)));
        // The room voted all along (30 lines a second, most of them votes while a vote runs).
        const int votes = vote.value("votes").toInt();
        const int simVotes = Number(text, QStringLiteral("\\((\\d+) votes in the last of 1 polls"));
        QVERIFY2(votes > 10 && votes <= simVotes, Tail(text).constData());
        QVERIFY(summary.value("frames").toObject().value("rendered").toInt() > 100);
        QVERIFY(QFile::exists(QDir(out).filePath(QStringLiteral("snapshots/demo_last.png"))));

        // The run said it found no sound server, and the speech and the phone's sound were played.
        QVERIFY2(text.contains(QStringLiteral("run-demo: no sound server answers")), Tail(text).constData());
        // With a window too (the login window's captcha page, plug-in dialogs opened and closed by
        // the run): no traces, no Qt warnings.
        QCOMPARE(TraceLines(text), QStringList());
        const QJsonObject speech = summary.value("speech").toObject();
        QVERIFY2(speech.value("spoken").toInt() > 0, Tail(text).constData());
        QCOMPARE(speech.value("not_played").toInt(), 0);
        const QJsonObject phone = summary.value("phone").toObject();
        QVERIFY2(phone.value("connected").toBool(), Tail(text).constData());
        QVERIFY2(phone.value("sound_bytes_played").toDouble() > 0, Tail(text).constData());

        QStringList drawn;
        const QStringList layoutFaults = LayoutFaults(summary, QStringLiteral("demo_last"), &drawn);
        QVERIFY2(layoutFaults.isEmpty(), qPrintable(layoutFaults.join('\n')));
    }

    void aRefusedSignInEndsTheRun()
    {
        // A password from the environment wins over the platform file's; a wrong one is refused by
        // the platform, the host says so without repeating it, and everything stops.
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("demo-out"));
        const QString wrong = QStringLiteral("not the password 42");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMAR_PASSWORD"), wrong);
        int exitCode = -1;
        bool finished = false;
        const QString text =
            RunDemo(out, {QStringLiteral("--headless"), QStringLiteral("--duration"), QStringLiteral("60")}, env,
                    QString(), &exitCode, &finished);
        QVERIFY2(finished, Tail(text).constData());
        QCOMPARE(exitCode, 1);
        QVERIFY2(text.contains(QStringLiteral("sign-in failed: the platform refused the login")),
                 Tail(text).constData());
        QVERIFY2(text.contains(QStringLiteral("simulator received from the kit: 0 chat lines, 0 ban requests")),
                 Tail(text).constData());
        QVERIFY(!text.contains(wrong));
        QVERIFY(ProcessesMentioning(out).isEmpty());
        const QJsonObject summary = ReadSummary(out);
        QVERIFY(summary.value("login").toObject().value("text").toString().startsWith(QStringLiteral("failed: ")));
        QVERIFY(!summary.value("login").toObject().value("chat_logged_in").toBool());
        QCOMPARE(summary.value("vote").toObject().value("state").toString(), QStringLiteral("not started"));
        QFile log(QDir(out).filePath(QStringLiteral("log.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        QVERIFY(logged.contains("PlatformSession::Login"));
        QVERIFY(!logged.contains(wrong.toUtf8()));
    }
};

QTEST_GUILESS_MAIN(DemoRunTest)
#include "tst_demorun.moc"
