// The simulated platform's live ingest, in-process behind SimPlatform: the ffmpeg program pushes
// H.264 + AAC with the key of a StartLive, directly, through the access point's forwarder and through
// the tunnel server (a KcpAgent on this side), and the ingest decodes the known picture and tone; wrong,
// stale and replaced keys are refused and counted; a crash ends the push and the next push is taken;
// the API keeps a record of the live calls; the chat servers record stream reports and states with
// their exact fields and tell the room when a push starts and ends.
#include "ChatSimServer.h"
#include "HttpManager.h"
#include "IngestForwarder.h"
#include "kcpagent.h"
#include "SimPlatform.h"
#include "StderrCapture.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuAPI.h"
#include "VelmarDanmuMessage.h"
#include "VelmarDanmuSystem.h"
#include "VelmarHttpAPI.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QScopeGuard>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

// Registers QJsonObject with Qt's meta-type system so that it can be held in a QVariant, which is
// how QSignalSpy stores the arguments of the signals it records.
Q_DECLARE_METATYPE(QJsonObject)

namespace {

using D = VelmarBaseDataCenter;

// The pushed picture: the left half one colour, the right half another, so a decoded picture
// shows both the colours and which side is which.
constexpr QRgb kLeft = 0xe0c020;
// Both colours are also written out literally in the filter string of PushArguments, so changing
// one constant means changing that string as well.
constexpr QRgb kRight = 0x3050d0;

// Builds the ffmpeg command for a push. It uses two lavfi sources: the split picture and a 440 Hz
// sine at 48 kHz. -re makes the push take real time, -t cuts it after `seconds`, the video is
// libx264 with a keyframe every 60 frames, and the audio is AAC in FLV. For example, 3 s at 30 fps
// gives about 90 frames, with keyframes at frames 0 and 60.
QStringList PushArguments(const QString& url, int seconds, QSize size = QSize(320, 240))
{
    // A colour source fills the whole frame with kRight, then drawbox paints columns from 0 to
    // width/2 over the full height with kLeft. For 318x178 this is "size=318x178" and
    // "w=159:h=178", so each colour covers 159 columns.
    const QString picture =
        QStringLiteral("color=c=0x3050d0:size=%1x%2:rate=30,drawbox=x=0:y=0:w=%3:h=%2:color=0xe0c020:t=fill")
            .arg(size.width())
            .arg(size.height())
            .arg(size.width() / 2);
    // -nostdin keeps ffmpeg from reading the terminal. -loglevel error keeps the forwarded stderr
    // quiet unless something fails.
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-re"),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            picture,
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=48000"),
            QStringLiteral("-t"),
            QString::number(seconds),
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-preset"),
            QStringLiteral("ultrafast"),
            QStringLiteral("-tune"),
            QStringLiteral("zerolatency"),
            QStringLiteral("-g"),
            QStringLiteral("60"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"),
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-f"),
            QStringLiteral("flv"),
            url};
}

// Compares red, green and blue separately and ignores alpha. For example, 0xe0c020 against
// 0xd6c92a differs by 10, 9 and 10, so it passes with a tolerance of 12.
bool Near(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Drops the alpha byte and prints lowercase hex without leading zeros, so 0xff3050d0 gives
// "3050d0" and 0xff0000ff gives just "ff".
QString Hex(QRgb c)
{
    return QString::number(c & 0xffffff, 16);
}

} // namespace

// Qt Test runs the private slots in the order they are declared. All of them share one platform,
// one logged-in client session and one chat client, all set up once in initTestCase. That is why
// most tests end with Http_StopLive, and why state such as the token must be put back before any
// check can fail.
class SimIngestTest : public QObject {
    Q_OBJECT
private:
    // Created and started in initTestCase. It is reset in cleanupTestCase after the chat client is
    // released and before the HttpManager singleton is.
    std::unique_ptr<SimPlatform> platform_;
    // The full path found on PATH. An empty result skips the whole test case.
    QString ffmpeg_;
    // pushIsDecoded clears it right before its push and then expects exactly one on and one off
    // notice.
    QList<int> statuses_; // live-status notices the kit's chat client received

    /// A StartLive's "push" object (url, key, tunnel).
    QJsonObject StartLive(int publishUrl = 1)
    {
        // If the answer has no data or no push object, the result is an empty object, so the url
        // and key read from it are empty strings.
        const QJsonObject answer = VelmarHttpAPI::Http_StartLive(publishUrl);
        return answer.value(QLatin1String("data")).toObject().value(QLatin1String("push")).toObject();
    }

    /// Starts ffmpeg pushing to `url` for `seconds`; the process is owned by the caller.
    std::unique_ptr<QProcess> Push(const QString& url, int seconds, QSize size = QSize(320, 240))
    {
        // Returns at once without waiting for the process to start. ForwardedErrorChannel sends
        // ffmpeg's stderr into this process's own stderr, which is what StderrCapture then sees.
        // Destroying the returned QProcess while it still runs kills the process.
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(ffmpeg_, PushArguments(url, seconds, size));
        return process;
    }

    // Checks the state first because a finished signal emitted before the spy existed would never
    // be seen. The second state check after the wait catches a process that stopped without the
    // spy recording it. The result is false only if the process is still running when the timeout
    // ends.
    static bool Finished(QProcess& process, int timeoutMs)
    {
        if (process.state() == QProcess::NotRunning)
            return true;
        QSignalSpy done(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        return done.wait(timeoutMs) || process.state() == QProcess::NotRunning;
    }

private slots:
    // Order matters here. The private environment comes first, before anything reads settings. The
    // ExitStatus registration lets QSignalSpy record QProcess::finished. The login data must be
    // handed to the data center before the chat client starts, and the test waits up to 10 s for
    // the chat client to report status 3.
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        qRegisterMetaType<QProcess::ExitStatus>();
        ffmpeg_ = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg_.isEmpty())
            QSKIP("the ffmpeg program (Debian ffmpeg) is not installed");
        platform_ = std::make_unique<SimPlatform>(false, 1);
        QVERIFY(platform_->Start());
        platform_->ConfigureClient();
        const QJsonObject login = VelmarHttpAPI::Http_Login(platform_->Room().account, platform_->Room().password);
        QCOMPARE(login.value(QLatin1String("code")).toInt(-1), 0);
        D::HandleLoginJson(login.value(QLatin1String("data")).toObject());
        VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
        connect(chat, &VelmarDanmuSystem::ReceiveLiveStatusMessage, this,
                [this](Danmu_LiveStatusMessage& m) { statuses_ << m.status; });
        chat->Start();
        QTRY_VERIFY_WITH_TIMEOUT(chat->GetStatus() == 3, 10000);
    }

    // Tears down in reverse order of set-up: the chat client first, then the platform, then the
    // HTTP manager singleton.
    void cleanupTestCase()
    {
        Singleton<VelmarDanmuSystem>::Release();
        platform_.reset();
        Singleton<HttpManager>::Release();
    }

    // Sends publishUrl 3 and expects it echoed back, along with the room, video, ingest address
    // and tunnel address that the running platform reports.
    void startLiveAnswer()
    {
        const QJsonObject answer = VelmarHttpAPI::Http_StartLive(3);
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
        const QJsonObject data = answer.value(QLatin1String("data")).toObject();
        QCOMPARE(data.value(QLatin1String("roomId")).toInt(), 520);
        QCOMPARE(data.value(QLatin1String("videoId")).toString(), QStringLiteral("v5200001"));
        QCOMPARE(data.value(QLatin1String("publishUrl")).toInt(), 3);
        const QJsonObject push = data.value(QLatin1String("push")).toObject();
        QCOMPARE(push.value(QLatin1String("url")).toString(),
                 QStringLiteral("rtmp://127.0.0.1:%1/live").arg(platform_->Ingest().Port()));
        QCOMPARE(push.value(QLatin1String("tunnel")).toString(),
                 QStringLiteral("127.0.0.1:%1").arg(platform_->TunnelPort()));
        const QString key = push.value(QLatin1String("key")).toString();
        // The key must be exactly 32 lowercase hex digits. The key itself is printed when the
        // check fails.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch(), qPrintable(key));
        // Every show gets a key of its own.
        QVERIFY(StartLive().value(QLatin1String("key")).toString() != key);
        // The stop answer must be exactly {"code":0}, with no other field.
        QCOMPARE(VelmarHttpAPI::Http_StopLive(), QJsonObject({{QStringLiteral("code"), 0}}));
    }

    // Clears the API's request log first, so the recorded list holds only this test's four calls:
    // start, accelerate result, stop, and a start that is refused.
    void liveCallsAreRecorded()
    {
        platform_->Api().clearRequests();
        VelmarHttpAPI::Http_StartLive(7);
        VelmarHttpAPI::Http_AccelerateResult(520, 1);
        VelmarHttpAPI::Http_StopLive();
        const QString token = D::token_;
        // Swaps in a wrong token to get a refusal. The real token is restored on the very next
        // call, before any check that could abort the test and leave later tests logged out.
        D::token_ = QStringLiteral("not-the-token");
        const QJsonObject refused = VelmarHttpAPI::Http_StartLive(8);
        D::token_ = token;
        // A refused call carries the not-logged-in code and no data object.
        QCOMPARE(refused.value(QLatin1String("code")).toInt(), SimApiServer::kNotLoggedIn);
        QVERIFY(!refused.contains(QLatin1String("data")));

        const std::vector<SimApiServer::LiveCall> calls = platform_->Api().liveCalls();
        // The refused start is still recorded, which is why the count is four and not three.
        QCOMPARE(int(calls.size()), 4);
        const QString version = D::version_;
        // Adds the two parameters that every call carries, publisher "1" and the client's version.
        // Each comparison can then check the complete parameter set, with all values as strings.
        const auto params = [&](QJsonObject own) {
            own.insert(QStringLiteral("publisher"), QStringLiteral("1"));
            own.insert(QStringLiteral("ver"), version);
            return own;
        };
        QCOMPARE(calls[0].endpoint, std::string("startlive"));
        QCOMPARE(calls[0].params, params({{QStringLiteral("source"), QStringLiteral("live_tool")},
                                          {QStringLiteral("publishUrl"), QStringLiteral("7")}}));
        QVERIFY(calls[0].signedIn);
        QCOMPARE(calls[1].endpoint, std::string("liveresult"));
        // roomId "520" and result "1" are the two arguments of the Http_AccelerateResult call
        // above.
        QCOMPARE(calls[1].params, params({{QStringLiteral("roomId"), QStringLiteral("520")},
                                          {QStringLiteral("result"), QStringLiteral("1")}}));
        QCOMPARE(calls[2].endpoint, std::string("stoplive"));
        QCOMPARE(calls[2].params, params({{QStringLiteral("source"), QStringLiteral("live_tool")}}));
        QCOMPARE(calls[3].endpoint, std::string("startlive"));
        // For the refused call, only the fact that it was not signed in is checked, not its
        // parameters.
        QVERIFY(!calls[3].signedIn);
    }

    void pushIsDecoded_data()
    {
        // Each row runs pushIsDecoded once, with a route name and a picture size.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QSize>("size");
        QTest::newRow("direct") << QStringLiteral("direct") << QSize(320, 240);
        QTest::newRow("through the access point") << QStringLiteral("accel") << QSize(320, 240);
        QTest::newRow("through the tunnel server") << QStringLiteral("tunnel") << QSize(320, 240);
        // Rows and lines that are not multiples of 16, for FFmpeg's and swscale's buffers.
        QTest::newRow("direct, 318x178") << QStringLiteral("direct") << QSize(318, 178);
    }

    void pushIsDecoded()
    {
        QFETCH(QString, route);
        QFETCH(QSize, size);
        SimIngest& ingest = platform_->Ingest();
        const QJsonObject push = StartLive();
        const QString key = push.value(QLatin1String("key")).toString();
        QString url = push.value(QLatin1String("url")).toString() + QLatin1Char('/') + key;
        std::unique_ptr<KcpAgent> agent;
        // Both counters are read before the push, so the route-specific checks at the end can
        // require an increase of exactly one.
        const int forwarded = platform_->AccessPoint().Connections();
        const quint64 tunnelled = platform_->TunnelSessions();
        // The access point route keeps the /live/<key> path but swaps in the access point's
        // address and port.
        if (route == QLatin1String("accel")) {
            url = QStringLiteral("rtmp://%1:%2/live/%3")
                      .arg(QLatin1String(SimPlatform::kAccessPointIp))
                      .arg(platform_->AccessPoint().Port())
                      .arg(key);
        } else if (route == QLatin1String("tunnel")) {
            // The tunnel route gives the agent the remote url built from the tunnel's host:port.
            // ffmpeg then pushes to the local url the agent listens on.
            const QByteArray remote =
                "rtmp://" + push.value(QLatin1String("tunnel")).toString().toUtf8() + "/live/" + key.toUtf8();
            agent = std::make_unique<KcpAgent>(remote.constData(), 0, 0, 10, nullptr, 0);
            QCOMPARE(agent->GetLastError(), 0);
            url = QString::fromUtf8(agent->GetListenUrl());
        }
        // Cleared here so that only the notices caused by this push are compared at the end.
        statuses_.clear();
        // The count is read and both spies are made before ffmpeg starts, so no signal of this
        // push can be missed.
        const int pushesBefore = ingest.Figures().pushes;
        QSignalSpy started(&ingest, &SimIngest::PushStarted);
        QSignalSpy ended(&ingest, &SimIngest::PushEnded);

        auto ffmpeg = Push(url, 3, size);
        QVERIFY(started.wait(20000));
        QVERIFY(ended.wait(30000));
        QVERIFY(Finished(*ffmpeg, 20000));
        // Exit code 0 means ffmpeg sent its full 3 seconds and closed the connection normally.
        QCOMPARE(ffmpeg->exitCode(), 0);

        const IngestFiguresSnapshot figures = ingest.Figures();
        QCOMPARE(figures.pushes, pushesBefore + 1);
        const IngestFiguresSnapshot::Push last = figures.connections.last();
        // 3 s at 30 fps with a keyframe every 60 frames.
        QVERIFY2(last.frames >= 85 && last.frames <= 91, qPrintable(QString::number(last.frames)));
        // With -g 60, only frames 0 and 60 of the roughly 90 are keyframes.
        QCOMPARE(last.keyframes, qint64(2));
        // "connection closed" is the ending recorded for a push whose sender hung up normally, as
        // opposed to "ingest crashed".
        QCOMPARE(last.why, QStringLiteral("connection closed"));
        QCOMPARE(figures.width, size.width());
        QCOMPARE(figures.height, size.height());
        // The decoded tone must be within 5 Hz of the pushed 440 Hz sine.
        QVERIFY2(qAbs(figures.audioHz - 440) < 5, qPrintable(QString::number(figures.audioHz)));
        QVERIFY2(figures.audioDbfs > -30 && figures.audioDbfs < -6, qPrintable(QString::number(figures.audioDbfs)));

        const QImage picture = ingest.LastPicture();
        QCOMPARE(picture.size(), size);
        // The sample points sit at a quarter and three quarters of the width, away from the colour
        // border at width/2, where yuv420p's shared chroma mixes both colours. For 318x178 these
        // are (79, 89) and (238, 89), on either side of column 159.
        const QPoint left(size.width() / 4, size.height() / 2);
        const QPoint right(size.width() * 3 / 4, size.height() / 2);
        // A tolerance of 12 per channel allows for the RGB to YUV conversion and the lossy encode.
        QVERIFY2(Near(picture.pixel(left), kLeft, 12), qPrintable(Hex(picture.pixel(left))));
        QVERIFY2(Near(picture.pixel(right), kRight, 12), qPrintable(Hex(picture.pixel(right))));

        // Only the route that was used must show one more forwarded connection or tunnel session.
        if (route == QLatin1String("accel"))
            QCOMPARE(platform_->AccessPoint().Connections(), forwarded + 1);
        if (route == QLatin1String("tunnel"))
            QCOMPARE(platform_->TunnelSessions(), tunnelled + 1);
        // The room heard that the show went on and off.
        QTRY_COMPARE_WITH_TIMEOUT(statuses_, QList<int>({1, 0}), 5000);
        // Ends the show this row started, so the next row begins without a live show.
        VelmarHttpAPI::Http_StopLive();
    }

    void badKeysAreRefused_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("a key never issued") << QStringLiteral("wrong");
        QTest::newRow("the key of a stopped show") << QStringLiteral("stale");
        QTest::newRow("the key before the last StartLive") << QStringLiteral("replaced");
    }

    // Every row pushes to the url of the first StartLive. "wrong" swaps in a well-formed key that
    // was never issued. "stale" stops the show and keeps its key. "replaced" issues a newer key
    // and keeps the older one.
    void badKeysAreRefused()
    {
        QFETCH(QString, which);
        SimIngest& ingest = platform_->Ingest();
        const QJsonObject push = StartLive();
        QString key = push.value(QLatin1String("key")).toString();
        if (which == QLatin1String("wrong"))
            key = QStringLiteral("0123456789abcdef0123456789abcdef");
        else if (which == QLatin1String("stale"))
            VelmarHttpAPI::Http_StopLive();
        else
            StartLive();
        // Figures are read after the key set-up, so the extra StartLive or StopLive calls cannot
        // shift the counts.
        const IngestFiguresSnapshot before = ingest.Figures();
        QSignalSpy refused(&ingest, &SimIngest::Refused);

        auto ffmpeg = Push(push.value(QLatin1String("url")).toString() + QLatin1Char('/') + key, 2);
        QVERIFY(refused.wait(20000));
        QVERIFY(Finished(*ffmpeg, 20000));
        // A non-zero exit is expected because the ingest refused the publish.
        QVERIFY(ffmpeg->exitCode() != 0);
        const IngestFiguresSnapshot after = ingest.Figures();
        QCOMPARE(after.refused, before.refused + 1);
        // A refused connection raises the refusal count but is never counted as a push.
        QCOMPARE(after.pushes, before.pushes);
        // The reason names the peer and the cause, never a key.
        const QString why = refused.first().first().toString();
        QVERIFY2(!why.contains(key), qPrintable(why));
        // In the "stale" row the show is already stopped, and this stops it again.
        VelmarHttpAPI::Http_StopLive();
    }

    void newKeyWhileAChildProcessHoldsTheListener()
    {
        // A process this one starts holds a copy of each of its listening sockets until its exec,
        // which on a busy machine may come seconds later: the new key of a StartLive made meanwhile
        // must not cost the ingest its port (given up and bound again, it stayed taken).
        SimIngest& ingest = platform_->Ingest();
        // The first show makes sure the ingest is listening and fixes the port that must survive
        // the second StartLive.
        StartLive();
        const quint16 port = ingest.Port();
        // The forked child inherits copies of this process's listening sockets. It sleeps for 2 s
        // to play a slow exec and leaves with _exit, so none of the parent's exit handlers run in
        // the child.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::sleep(2); // a slow exec
            ::_exit(0);
        }
        // The guard reaps the child on every way out of the test, including a failed check, so no
        // zombie process is left behind.
        const auto reap = qScopeGuard([child] { ::waitpid(child, nullptr, 0); });

        StderrCapture log; // FFmpeg's log in this process: the key issued while it waited is named
        // This StartLive happens while the child still holds its copy of the listener. The port
        // must stay the same, and a push with the new key must still succeed.
        const QJsonObject push = StartLive();
        const QString key = push.value(QLatin1String("key")).toString();
        QCOMPARE(ingest.Port(), port);
        QSignalSpy started(&ingest, &SimIngest::PushStarted);
        auto ffmpeg = Push(push.value(QLatin1String("url")).toString() + QLatin1Char('/') + key, 2);
        QVERIFY(started.wait(20000));
        QVERIFY(Finished(*ffmpeg, 30000));
        QCOMPARE(ffmpeg->exitCode(), 0);
        VelmarHttpAPI::Http_StopLive();
        const QByteArray written = log.Restore();
        // The captured log includes ffmpeg's own stderr, because Push forwards it, so the key must
        // not appear in any of this output.
        QVERIFY2(!written.contains(key.toLatin1()), "a stream key in FFmpeg's log");
    }

    void crashEndsThePushAndTheNextOneIsTaken()
    {
        SimIngest& ingest = platform_->Ingest();
        const QJsonObject push = StartLive();
        const QString url = push.value(QLatin1String("url")).toString() + QLatin1Char('/')
                            + push.value(QLatin1String("key")).toString();
        const IngestFiguresSnapshot before = ingest.Figures();
        QSignalSpy started(&ingest, &SimIngest::PushStarted);
        QSignalSpy ended(&ingest, &SimIngest::PushEnded);
        QSignalSpy back(&ingest, &SimIngest::CameBack);

        // The 60 s push is long enough to still be running when the crash is triggered.
        auto first = Push(url, 60);
        QVERIFY(started.wait(20000));
        // Waiting for at least 10 frames ensures the crash hits a push that is actually under way.
        QTRY_VERIFY_WITH_TIMEOUT(ingest.Figures().connections.last().frames >= 10, 20000);
        ingest.Crash(300);
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.first().first().toString(), QStringLiteral("ingest crashed"));
        QVERIFY(Finished(*first, 20000));
        // The crash breaks the connection, so ffmpeg exits with an error.
        QVERIFY(first->exitCode() != 0);
        // The second push starts only after the ingest has announced it is back.
        QVERIFY(back.wait(10000));

        // The same url and key are used. The show was never stopped, so the key must still be
        // accepted after the crash.
        auto second = Push(url, 2);
        // QSignalSpy::wait waits for a new emission, so this wait and the next one catch the
        // second push, even though both spies still hold the first push's signals.
        QVERIFY(started.wait(20000));
        QVERIFY(ended.wait(30000));
        QVERIFY(Finished(*second, 20000));
        QCOMPARE(second->exitCode(), 0);
        const IngestFiguresSnapshot after = ingest.Figures();
        // The crashed push counts as a push too, hence an increase of two.
        QCOMPARE(after.pushes, before.pushes + 2);
        QCOMPARE(after.crashes, before.crashes + 1);
        QCOMPARE(after.connections.last().why, QStringLiteral("connection closed"));
        // The 2 s push should give about 60 frames. At least 55 shows that the second push got
        // through almost all of its frames.
        QVERIFY(after.connections.last().frames >= 55);
        VelmarHttpAPI::Http_StopLive();
    }

    void snapshotsGoToTheFolderGiven()
    {
        SimIngest& ingest = platform_->Ingest();
        const QString folder = QDir(VelmarTest::PrivateDir()).filePath(QStringLiteral("viewer"));
        // Snapshots go to a "viewer" folder under the test's private directory.
        ingest.SetSnapshotFolder(folder, 500);
        const QJsonObject push = StartLive();
        QSignalSpy written(&ingest, &SimIngest::SnapshotWritten);
        auto ffmpeg = Push(push.value(QLatin1String("url")).toString() + QLatin1Char('/')
                               + push.value(QLatin1String("key")).toString(),
                           3);
        QVERIFY(written.wait(20000));
        // The empty folder is set as soon as one snapshot has been written, before waiting for
        // ffmpeg to finish.
        ingest.SetSnapshotFolder(QString());
        QVERIFY(Finished(*ffmpeg, 20000));

        const QString dated = written.first().first().toString();
        // The first written path must end in /viewer_<digits>s.png.
        QVERIFY2(QRegularExpression(QStringLiteral("/viewer_\\d+s\\.png$")).match(dated).hasMatch(), qPrintable(dated));
        // Both the numbered file and viewer.png in the folder must be 320x240, with kLeft at (80,
        // 120), which is a quarter of the width and half the height.
        for (const QString& path : {dated, QDir(folder).filePath(QStringLiteral("viewer.png"))}) {
            const QImage picture(path);
            QCOMPARE(picture.size(), QSize(320, 240));
            QVERIFY2(Near(picture.pixel(80, 120), kLeft, 12), qPrintable(path));
        }
        VelmarHttpAPI::Http_StopLive();
    }

    void publisherFramesAreRecorded()
    {
        // The counts are taken first, so frames recorded by earlier tests do not matter.
        const int reports = platform_->PublisherReports().size();
        const int states = platform_->PublisherStates().size();
        // Against the checks below, the arguments land as lostFrameNum 3, totalFrameLength 123456,
        // rpWid 1280, rpHei 720, bitRate 2500, rate 30 and frame 900. The value 77 is not checked.
        VelmarDanmuAPI::Danmu_PublisherReport(3, 123456, 1280, 720, 2500, 30, 77, 900);
        VelmarDanmuAPI::Danmu_SendPublisherState(520, 7, QStringLiteral("v5200001"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(platform_->PublisherReports().size(), reports + 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(platform_->PublisherStates().size(), states + 1, 5000);

        const SimPlatform::PublisherFrame report = platform_->PublisherReports().last();
        QCOMPARE(int(report.type), 10031);
        QCOMPARE(int(report.code), 17);
        // The sorted key lists are compared so that the report must have exactly these fields,
        // with none missing and none extra.
        QStringList keys = report.json.keys();
        keys.sort();
        QStringList expected{
            "cmdid",    "uId",    "gId",        "roomId",   "gameId", "videoId", "cdnKey",       "cdnIp",
            "cdnIpStr", "rate",   "bitRate",    "frame",    "rpWid",  "rpHei",   "lostFrameNum", "totalFrameLength",
            "version",  "netEnv", "deviceInfo", "publisher"};
        expected.sort();
        QCOMPARE(keys, expected);
        const QJsonObject& r = report.json;
        QCOMPARE(r.value(QLatin1String("cmdid")).toString(), QStringLiteral("PublisherReport"));
        // uId and gId are not arguments of the report call, yet they must arrive with these
        // values.
        QCOMPARE(r.value(QLatin1String("uId")).toInt(), 10086);
        QCOMPARE(r.value(QLatin1String("gId")).toInt(), 4242);
        QCOMPARE(r.value(QLatin1String("roomId")).toInt(), 520);
        QCOMPARE(r.value(QLatin1String("lostFrameNum")).toInt(), 3);
        QCOMPARE(r.value(QLatin1String("totalFrameLength")).toInt(), 123456);
        QCOMPARE(r.value(QLatin1String("rpWid")).toInt(), 1280);
        QCOMPARE(r.value(QLatin1String("rpHei")).toInt(), 720);
        QCOMPARE(r.value(QLatin1String("bitRate")).toInt(), 2500);
        QCOMPARE(r.value(QLatin1String("rate")).toInt(), 30);
        QCOMPARE(r.value(QLatin1String("frame")).toInt(), 900);
        QCOMPARE(r.value(QLatin1String("publisher")).toInt(), 1);

        const SimPlatform::PublisherFrame state = platform_->PublisherStates().last();
        QCOMPARE(int(state.type), 10000);
        QCOMPARE(int(state.code), 3905);
        const QJsonObject expectedState{
            {QStringLiteral("cmdid"), QStringLiteral("authorReq")},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("cmdid"), QStringLiteral("PublisherPushState")},
                                                 {QStringLiteral("roomId"), 520},
                                                 {QStringLiteral("gameId"), 7},
                                                 {QStringLiteral("videoId"), QStringLiteral("v5200001")},
                                                 {QStringLiteral("state"), 1}}}};
        // The state frame is compared whole, including its nested data object, so any added or
        // missing field fails the test.
        QCOMPARE(state.json, expectedState);
    }
};

// QTEST_MAIN supplies main and runs the slots. The moc include is needed because this Q_OBJECT
// class is declared in a .cpp file.
QTEST_MAIN(SimIngestTest)
#include "tst_simingest.moc"
