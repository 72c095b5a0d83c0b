// The live session against the simulated platform: what reaches the platform's API and chat server
// (StartLive, StopLive, AccelerateResult, PublisherPushState, PublisherReport, with their exact
// fields), the StartLive answer read strictly, the push address of each route, the reconnect
// back-off on the test's clock, a refused key asking for a new one, Stop from every state (a
// StartLive under way answered first), the end of a show whose session goes, and StopThen. Every
// platform call is asynchronous: no nested event loop and no blocking wait runs. The output is a
// fake the test drives; the platform's StartLive answer is scripted, so the test knows the key and
// the addresses.
#include "LiveSession.h"
#include "LiveTestSupport.h"

#include "BlockingWaits.h"
#include "ChatSimFrame.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "HttpManager.h"
#include "NestedLoopProbe.h"
#include "SimAccelServer.h"
#include "SimPlatform.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuAPI.h"
#include "VelmarDanmuSystem.h"
#include "VelmarHttpAPI.h"
#include "VelmarRegedits.h"
#include "VidUda.h"
#include "VidUdaSettings.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>

#include <memory>

using D = VelmarBaseDataCenter;
Q_DECLARE_METATYPE(LiveRoute)
Q_DECLARE_METATYPE(LiveOutput::Fault)
Q_DECLARE_METATYPE(LiveSession::State)

namespace {

constexpr int kIngestPort = 19350; // only ever written into addresses; nothing listens there

QByteArray StartLiveAnswer(const QString& key, int tunnelPort)
{
    const QJsonObject push{{"url", QStringLiteral("rtmp://127.0.0.1:%1/live").arg(kIngestPort)},
                           {"key", key},
                           {"tunnel", QStringLiteral("127.0.0.1:%1").arg(tunnelPort)}};
    const QJsonObject data{{"roomId", 520}, {"videoId", "v-live-0042"}, {"publishUrl", 1}, {"push", push}};
    return QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
}

/// Output figures of a 1280x720 push: frames sent and dropped, bytes, frames and kilobits a second.
LiveOutputStats Stats(qint64 sent, qint64 dropped, qint64 bytes, double fps, double kbps)
{
    LiveOutputStats stats;
    stats.framesSent = sent;
    stats.framesDropped = dropped;
    stats.bytesSent = bytes;
    stats.width = 1280;
    stats.height = 720;
    stats.fps = fps;
    stats.kbps = kbps;
    return stats;
}

} // namespace

class LiveSessionTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<SimPlatform> platform_;
    QList<QJsonObject> frames_; ///< what the streamer's chat session sent, heartbeats left out
    QList<int> frameTypes_;
    QUdpSocket tunnelPeer_;     ///< stands where the tunnel server would

    void ScriptKey(const QString& key)
    {
        SimApiServer::Script script;
        script.body = StartLiveAnswer(key, tunnelPeer_.localPort()).toStdString();
        platform_->Api().script("/anchor/live_user.startlive", script);
    }
    QList<QJsonObject> Sent(const QString& cmdid) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& f : frames_)
            if (f.value("cmdid").toString() == cmdid)
                out << f;
        return out;
    }
    int Requests(const char* path) const { return int(platform_->Api().requestsTo(path).size()); }
    /// Starts a show and waits until the output was asked to push.
    bool StartUntilPush(LiveSession& session, lt::FakeOutput& output, LiveRoute route)
    {
        const int before = output.urls.size();
        session.Start(route);
        return QTest::qWaitFor([&] { return output.urls.size() > before; }, 15000)
            && session.GetState() == LiveSession::State::Connecting;
    }
    bool WaitIdle(LiveSession& session)
    {
        return QTest::qWaitFor([&] { return session.GetState() == LiveSession::State::Idle; }, 15000);
    }

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        qRegisterMetaType<LiveSession::State>();
        platform_ = std::make_unique<SimPlatform>(false, 1);
        QVERIFY(platform_->Start());
        platform_->ConfigureClient();
        QVERIFY(tunnelPeer_.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const QJsonObject login = VelmarHttpAPI::Http_Login(platform_->Room().account, platform_->Room().password);
        QCOMPARE(login.value("code").toInt(-1), 0);
        D::HandleLoginJson(login.value("data").toObject());
        VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
        chat->Start();
        QTRY_VERIFY_WITH_TIMEOUT(chat->GetStatus() == 3, 10000);
        ChatSimSession* streamer = platform_->StreamerSession();
        QVERIFY(streamer);
        connect(streamer, &ChatSimSession::FrameReceived, this, [this](const ChatSimFrame& frame) {
            if (!frame.IsHeartbeat()) {
                frames_ << frame.json;
                frameTypes_ << int(frame.head.type);
            }
        });
    }

    void init()
    {
        platform_->Api().clearRequests();
        platform_->Api().clearScripts();
        ScriptKey(QStringLiteral("k1a2b3c4"));
        frames_.clear();
        frameTypes_.clear();
        VelmarTest::ClearLog();
    }

    void cleanupTestCase()
    {
        Singleton<VelmarDanmuSystem>::Instance(true)->Stop();
        Singleton<VelmarDanmuSystem>::Release();
        Singleton<VidUda>::Release();
        Singleton<HttpManager>::Release();
        platform_.reset();
    }

    // The StartLive answer: what makes a push address, and what is refused before anything is pushed.
    // Every address built from an accepted answer means the same to FFmpeg, OBS, the tunnel agent
    // and the ingest, fits each of them, and keeps the key exactly as given.
    void startLiveAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("url");   // the push address, or empty when refused
        QTest::addColumn<QString>("error");
        const QByteArray head = R"({"code":0,"data":{"roomId":520,"videoId":"v1","publishUrl":1,"push":)";
        auto push = [](const QString& url, const QString& key, const QString& tunnel = QString()) {
            QJsonObject p{{"url", url}, {"key", key}};
            if (!tunnel.isEmpty())
                p.insert("tunnel", tunnel);
            const QJsonObject data{{"roomId", 520}, {"videoId", "v1"}, {"publishUrl", 1}, {"push", p}};
            return QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
        };
        const QString unusableUrl = QStringLiteral("平台给出的推流地址不可用");
        const QString unusableKey = QStringLiteral("平台给出的推流密钥不可用");
        const QString tooLong = QStringLiteral("平台给出的推流地址过长");
        const QString key = QStringLiteral("k3yk3yk3y0");
        // clang-format off
        QTest::newRow("contract answer") << push("rtmp://127.0.0.1:1940/live", "Ab-9_.~x", "127.0.0.1:7000")
                                         << "rtmp://127.0.0.1:1940/live/Ab-9_.~x" << "";
        QTest::newRow("no port: 1935") << push("rtmp://ingest.example/live", key)
                                       << "rtmp://ingest.example:1935/live/k3yk3yk3y0" << "";
        QTest::newRow("scheme in capitals") << push("RTMP://ingest.example/live", key)
                                            << "rtmp://ingest.example:1935/live/k3yk3yk3y0" << "";
        QTest::newRow("two-segment application") << push("rtmp://ingest.example/app/inst", key)
                                                 << "rtmp://ingest.example:1935/app/inst/k3yk3yk3y0" << "";
        QTest::newRow("IPv6 host keeps its brackets") << push("rtmp://[::1]/live", key)
                                                      << "rtmp://[::1]:1935/live/k3yk3yk3y0" << "";
        QTest::newRow("IPv6 host with a port") << push("rtmp://[2001:db8::5]:1940/live", key)
                                               << "rtmp://[2001:db8::5]:1940/live/k3yk3yk3y0" << "";
        QTest::newRow("transport error") << QByteArray(R"({"error":4,"notice":"x"})") << ""
                                         << "无法连接平台（网络错误 4）";
        QTest::newRow("platform refusal") << QByteArray(R"({"code":1001,"msg":"登录已失效"})") << ""
                                          << "平台拒绝开播（登录已失效）";
        // Escapes in the application: decoded, "?" or "#" would end the path before the key.
        QTest::newRow("application live%3Fx") << push("rtmp://127.0.0.1/live%3Fx", key) << "" << unusableUrl;
        QTest::newRow("application live%23x") << push("rtmp://127.0.0.1/live%23x", key) << "" << unusableUrl;
        QTest::newRow("application with %2F") << push("rtmp://127.0.0.1/live%2Fx", key) << "" << unusableUrl;
        QTest::newRow("application with an escaped letter") << push("rtmp://127.0.0.1/live%41", key) << "" << unusableUrl;
        QTest::newRow("application with a control character") << push(QStringLiteral("rtmp://127.0.0.1/li") + QChar(1) + QStringLiteral("ve"), key) << "" << unusableUrl;
        QTest::newRow("application with a query") << push("rtmp://127.0.0.1/live?x=1", key) << "" << unusableUrl;
        QTest::newRow("application with a fragment") << push("rtmp://127.0.0.1/live#x", key) << "" << unusableUrl;
        QTest::newRow("application \"..\"") << push("rtmp://127.0.0.1/../live", key) << "" << unusableUrl;
        QTest::newRow("three-segment application") << push("rtmp://127.0.0.1/a/b/c", key) << "" << unusableUrl;
        QTest::newRow("user information") << push("rtmp://u:p@127.0.0.1/live", key) << "" << unusableUrl;
        QTest::newRow("IPv6 zone") << push("rtmp://[fe80::1%25eth0]/live", key) << "" << unusableUrl;
        QTest::newRow("IPv6 without brackets") << push("rtmp://::1/live", key) << "" << unusableUrl;
        QTest::newRow("port 0") << push("rtmp://127.0.0.1:0/live", key) << "" << unusableUrl;
        QTest::newRow("port 65536") << push("rtmp://127.0.0.1:65536/live", key) << "" << unusableUrl;
        QTest::newRow("not rtmp") << push("http://127.0.0.1/live", key) << "" << unusableUrl;
        QTest::newRow("no application") << push("rtmp://127.0.0.1:1935", key) << "" << unusableUrl;
        QTest::newRow("no push at all") << QByteArray(R"({"code":0,"data":{"roomId":520}})") << "" << unusableUrl;
        // The key: as given, of characters that mean the same everywhere, long enough to hide.
        QTest::newRow("key with a slash") << push("rtmp://127.0.0.1/live", "../../xxxxxx") << "" << unusableKey;
        QTest::newRow("key with a query") << push("rtmp://127.0.0.1/live", "kkkkkkkk?x=1") << "" << unusableKey;
        QTest::newRow("key with an escape") << push("rtmp://127.0.0.1/live", "kkkk%2Fkkkk") << "" << unusableKey;
        QTest::newRow("no key") << head + R"({"url":"rtmp://127.0.0.1/live"}}})" << "" << unusableKey;
        QTest::newRow("key of 1 character") << push("rtmp://127.0.0.1/live", "k") << "" << unusableKey;
        QTest::newRow("key of 3 characters") << push("rtmp://127.0.0.1/live", "k3y") << "" << unusableKey;
        QTest::newRow("key of 7 characters") << push("rtmp://127.0.0.1/live", "k3yk3yk") << "" << unusableKey;
        QTest::newRow("key of 8 characters") << push("rtmp://127.0.0.1/live", "k3yk3yk3")
                                             << "rtmp://127.0.0.1:1935/live/k3yk3yk3" << "";
        QTest::newRow("key of 128 characters") << push("rtmp://127.0.0.1/live", QString(128, QLatin1Char('k')))
                                               << "rtmp://127.0.0.1:1935/live/" + QString(128, QLatin1Char('k')) << "";
        QTest::newRow("key of 129 characters") << push("rtmp://127.0.0.1/live", QString(129, QLatin1Char('k'))) << "" << unusableKey;
        // Lengths: what every reader of the address takes whole (the tunnel's local URL the shortest).
        QTest::newRow("application of 128 characters") << push("rtmp://127.0.0.1/" + QString(128, QLatin1Char('a')), key)
                                                       << "rtmp://127.0.0.1:1935/" + QString(128, QLatin1Char('a')) + "/k3yk3yk3y0" << "";
        QTest::newRow("application of 129 characters") << push("rtmp://127.0.0.1/" + QString(129, QLatin1Char('a')), key) << "" << tooLong;
        QTest::newRow("application of 260 characters") << push("rtmp://127.0.0.1/" + QString(260, QLatin1Char('a')), key) << "" << tooLong;
        QTest::newRow("host of 254 characters") << push("rtmp://" + QString(250, QLatin1Char('h')) + ".com/live", key) << "" << tooLong;
        QTest::newRow("longest parts, too long together")
            << push("rtmp://" + QString(249, QLatin1Char('h')) + ".com/" + QString(128, QLatin1Char('a')), QString(128, QLatin1Char('k'))) << "" << tooLong;
        QTest::newRow("too long through the tunnel server")
            << push("rtmp://127.0.0.1/" + QString(128, QLatin1Char('a')), QString(128, QLatin1Char('k')), QString(249, QLatin1Char('t')) + ".com:7000")
            << "" << tooLong;
        QTest::newRow("tunnel without port") << push("rtmp://127.0.0.1/live", key, "127.0.0.1") << "" << "平台给出的隧道地址不可用";
        QTest::newRow("tunnel with a path") << push("rtmp://127.0.0.1/live", key, "127.0.0.1:7000/x") << "" << "平台给出的隧道地址不可用";
        // clang-format on
    }

    void startLiveAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, url);
        QFETCH(QString, error);
        LivePush push;
        QString why;
        const bool ok = LivePush::Parse(QJsonDocument::fromJson(answer).object(), &push, &why);
        QCOMPARE(why, error);
        QCOMPARE(ok, error.isEmpty());
        if (!ok)
            return;
        QCOMPARE(push.Url(), url);
        // The key is the platform's own text, and the only text Shown hides.
        QCOMPARE(push.Url().mid(push.Url().lastIndexOf(QLatin1Char('/')) + 1), push.key);
        QCOMPARE(LivePush::Shown(push.Url(), push.key), push.appUrl + QStringLiteral("/****"));
        // Whatever route the show takes, the tunnel agent's local URL fits: its rest and prefix.
        const QString far = push.tunnelHost.isEmpty() ? push.Url() : push.UrlVia(push.tunnelHost, push.tunnelPort);
        QVERIFY(QStringLiteral("rtmp://127.0.0.1:10000/").size() + far.size() - QStringLiteral("rtmp://").size() < 512);
    }

    // One whole show by the direct route: every call and frame the platform sees, field by field.
    void directShowReachesThePlatform()
    {
        const VelmarTest::NestedLoopProbe nested;
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        QVERIFY(StartUntilPush(session, output, LiveRoute::Direct));
        QCOMPARE(output.urls, QStringList{"rtmp://127.0.0.1:19350/live/k1a2b3c4"});
        QCOMPARE(output.StreamKey(), QStringLiteral("k1a2b3c4")); // the platform's text, for hiding
        QCOMPARE(session.ShownUrl(), QStringLiteral("rtmp://127.0.0.1:19350/live/****"));

        const auto start = platform_->Api().requestsTo("/anchor/live_user.startlive");
        QCOMPARE(int(start.size()), 1);
        QCOMPARE(start[0].param("source"), std::string("live_tool"));
        QCOMPARE(start[0].param("publishUrl"), std::string("1"));

        // On air: the push state reaches the chat server.
        QSignalSpy states(&session, &LiveSession::StateChanged);
        emit output.Connected();
        QCOMPARE(session.GetState(), LiveSession::State::OnAir);
        QTRY_COMPARE_WITH_TIMEOUT(Sent("authorReq").size(), 1, 5000);
        const QJsonObject on = Sent("authorReq").first();
        QCOMPARE(frameTypes_.at(frames_.indexOf(on)), 10000);
        QCOMPARE(on.value("data").toObject(), (QJsonObject{{"cmdid", "PublisherPushState"}, {"roomId", 520}, {"gameId", 7},
                                                           {"videoId", "v-live-0042"}, {"state", 1}}));

        // Every 10 s a report of what the output measured in that interval.
        output.stats = Stats(300, 2, 3125000, 30.0, 2500.4);
        clock.Advance(10000);
        output.stats = Stats(600, 5, 6000000, 29.6, 2300.0);
        clock.Advance(10000);
        QTRY_COMPARE_WITH_TIMEOUT(Sent("PublisherReport").size(), 2, 5000);
        const QJsonObject first = Sent("PublisherReport").at(0);
        const QJsonObject second = Sent("PublisherReport").at(1);
        QCOMPARE(frameTypes_.at(frames_.indexOf(first)), 10031);
        const QJsonObject expectedFirst{
            {"cmdid", "PublisherReport"}, {"uId", 10086}, {"gId", 4242}, {"roomId", 520}, {"gameId", 7},
            {"videoId", "v-live-0042"}, {"cdnKey", 1}, {"cdnIp", 2130706433}, {"cdnIpStr", "127.0.0.1"},
            {"rate", 30}, {"bitRate", 2500}, {"frame", 300}, {"rpWid", 1280}, {"rpHei", 720},
            {"lostFrameNum", 2}, {"totalFrameLength", 3125000}, {"version", 0}, {"netEnv", 0},
            {"deviceInfo", D::os_version_}, {"publisher", 1}};
        QCOMPARE(first, expectedFirst);
        QCOMPARE(second.value("frame").toInt(), 300);
        QCOMPARE(second.value("lostFrameNum").toInt(), 3);
        QCOMPARE(second.value("totalFrameLength").toInt(), 2875000);
        QCOMPARE(second.value("rate").toInt(), 30);
        QCOMPARE(second.value("bitRate").toInt(), 2300);
        QCOMPARE(D::stream_server_port_, kIngestPort);

        // Stop: the output, the state 0, StopLive.
        session.Stop();
        QVERIFY(WaitIdle(session));
        QCOMPARE(output.stops, 1);
        QTRY_COMPARE_WITH_TIMEOUT(Sent("authorReq").size(), 2, 5000);
        QCOMPARE(Sent("authorReq").at(1).value("data").toObject().value("state").toInt(), 0);
        const auto stop = platform_->Api().requestsTo("/anchor/live_user.stoplive");
        QCOMPARE(int(stop.size()), 1);
        QCOMPARE(stop[0].param("source"), std::string("live_tool"));
        QCOMPARE(Requests("/anchor/live_user.liveresult"), 0);
        // The key never reaches the log.
        QVERIFY(!VelmarTest::LogText().contains("k1a2b3c4"));
        QVERIFY2(nested.Clean(), qPrintable(QStringLiteral("nested events %1, blocking waits %2")
                                                .arg(nested.NestedEvents())
                                                .arg(nested.BlockingWaits())));
    }

    void acceleratedRoute_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("pushUrl");
        QTest::addColumn<QString>("result");
        QTest::newRow("access point") << int(SimAccelServer::Answer::OneRoute)
                                      << "rtmp://127.0.0.11:19351/live/k1a2b3c4" << "1";
        QTest::newRow("service error: direct") << int(SimAccelServer::Answer::ErrorCode)
                                               << "rtmp://127.0.0.1:19350/live/k1a2b3c4" << "0";
    }

    // The access point the acceleration service names is pushed to, and the outcome reported.
    void acceleratedRoute()
    {
        QFETCH(int, answer);
        QFETCH(QString, pushUrl);
        QFETCH(QString, result);
        SimAccelServer accel;
        QVERIFY(accel.start());
        accel.setAnswer(SimAccelServer::Answer(answer));
        {
            VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
            settings.setValue(VidUdaSettings::kAddressKey, QString::fromStdString(accel.address()));
        }
        Singleton<VidUda>::Release(); // reads the service address when created

        const VelmarTest::NestedLoopProbe nested;
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        QVERIFY(StartUntilPush(session, output, LiveRoute::Accelerated));
        QCOMPARE(output.urls, QStringList{pushUrl});
        // One session asked for, towards the ingest's host.
        QCOMPARE(int(accel.sessions().size()), 1);
        QCOMPARE(accel.sessions()[0].dstIp, std::string("127.0.0.1"));
        emit output.Connected();
        QTRY_COMPARE_WITH_TIMEOUT(Requests("/anchor/live_user.liveresult"), 1, 10000);
        const auto reported = platform_->Api().requestsTo("/anchor/live_user.liveresult");
        QCOMPARE(reported[0].param("roomId"), std::string("520"));
        QCOMPARE(QString::fromStdString(reported[0].param("result")), result);
        session.Stop();
        QVERIFY(WaitIdle(session));
        QVERIFY(nested.Clean()); // the ingest's name looked up and the service asked without waiting
        Singleton<VidUda>::Release();
    }

    // The tunnel: the output pushes to the agent's local address, and what is written there
    // leaves as KCP over UDP towards the tunnel server's address.
    void tunnelRoute()
    {
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        QVERIFY(StartUntilPush(session, output, LiveRoute::Tunnel));
        const QUrl local(output.urls.value(0));
        QCOMPARE(local.scheme(), QStringLiteral("rtmp"));
        QCOMPARE(local.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(local.path(), QStringLiteral("/live/k1a2b3c4"));
        QVERIFY(local.port() > 0);
        QCOMPARE(D::stream_server_port_, int(tunnelPeer_.localPort()));

        QTcpSocket pusher;
        pusher.connectToHost(QHostAddress::LocalHost, quint16(local.port()));
        QVERIFY(pusher.waitForConnected(5000));
        const QByteArray marker("flv-bytes-through-the-tunnel");
        pusher.write(marker);
        QByteArray seen;
        QVERIFY(QTest::qWaitFor([&] {
            while (tunnelPeer_.hasPendingDatagrams()) {
                QByteArray datagram(int(tunnelPeer_.pendingDatagramSize()), '\0');
                tunnelPeer_.readDatagram(datagram.data(), datagram.size());
                seen += datagram;
            }
            return seen.contains(marker);
        }, 10000));
        pusher.abort();
        session.Stop();
        QVERIFY(WaitIdle(session));
    }

    // A StartLive answer without a tunnel address: the tunnel route says so and tries again later;
    // it never pushes past the tunnel straight to the ingest.
    void tunnelWithoutAddressNeverPushesDirect()
    {
        SimApiServer::Script answer;
        answer.body = R"({"code":0,"data":{"roomId":520,"videoId":"v-live-0042","publishUrl":1,)"
                      R"("push":{"url":"rtmp://127.0.0.1:19350/live","key":"k1a2b3c4"}}})";
        platform_->Api().script("/anchor/live_user.startlive", answer);
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        QSignalSpy problems(&session, &LiveSession::Problem);
        session.Start(LiveRoute::Tunnel);
        QTRY_COMPARE_WITH_TIMEOUT(problems.size(), 1, 10000);
        QCOMPARE(problems.at(0).at(0).toString(), QStringLiteral("平台没有给出隧道地址"));
        QCOMPARE(session.GetState(), LiveSession::State::Reconnecting);
        clock.Advance(1000);
        QTRY_COMPARE_WITH_TIMEOUT(problems.size(), 2, 10000); // the retry ran (the marker)
        QCOMPARE(output.urls, QStringList());
        QCOMPARE(clock.asked.last(), 2000);
        session.Stop();
        QVERIFY(WaitIdle(session));
    }

    // Faults reconnect after 1, 2, 4, 8, 16, 30, 30 s on the session's clock; 60 s on air resets it.
    void backoffDoublesToThirtySeconds()
    {
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        QSignalSpy problems(&session, &LiveSession::Problem);
        QVERIFY(StartUntilPush(session, output, LiveRoute::Direct));
        emit output.Connected();
        const QList<int> expected{1000, 2000, 4000, 8000, 16000, 30000, 30000};
        for (int i = 0; i < expected.size(); ++i) {
            clock.asked.clear();
            emit output.Failed(QStringLiteral("connection reset"), i == 0 ? LiveOutput::Fault::Dropped : LiveOutput::Fault::Unreachable);
            QCOMPARE(session.GetState(), LiveSession::State::Reconnecting);
            QCOMPARE(clock.asked, QList<int>{expected[i]});
            clock.Advance(expected[i] - 1);
            QCOMPARE(output.urls.size(), i + 1); // not yet
            clock.Advance(1);
            QTRY_COMPARE_WITH_TIMEOUT(output.urls.size(), i + 2, 5000);
            QCOMPARE(session.GetState(), LiveSession::State::Connecting);
        }
        QCOMPARE(problems.size(), expected.size());
        QCOMPARE(problems.first().at(0).toString(), QStringLiteral("推流连接中断：connection reset"));
        QCOMPARE(Requests("/anchor/live_user.startlive"), 1); // the key was fine all along
        emit output.Connected();
        clock.Advance(60000);
        clock.asked.clear();
        emit output.Failed(QString(), LiveOutput::Fault::Dropped);
        QCOMPARE(clock.asked, QList<int>{1000});
        session.Stop();
        QVERIFY(WaitIdle(session));
    }

    void refusedKeyAsksForANewOne_data()
    {
        QTest::addColumn<LiveOutput::Fault>("fault");
        QTest::addColumn<int>("startLives");
        QTest::addColumn<QString>("retryUrl");
        QTest::newRow("refused: new key") << LiveOutput::Fault::Refused << 2 << "rtmp://127.0.0.1:19350/live/k9z8y7x6";
        QTest::newRow("unreachable: same key") << LiveOutput::Fault::Unreachable << 1 << "rtmp://127.0.0.1:19350/live/k1a2b3c4";
    }

    void refusedKeyAsksForANewOne()
    {
        QFETCH(LiveOutput::Fault, fault);
        QFETCH(int, startLives);
        QFETCH(QString, retryUrl);
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        QVERIFY(StartUntilPush(session, output, LiveRoute::Direct));
        ScriptKey(QStringLiteral("k9z8y7x6")); // what the platform hands out next
        emit output.Failed(QStringLiteral("NetStream.Publish.BadName"), fault);
        clock.Advance(1000);
        QTRY_COMPARE_WITH_TIMEOUT(output.urls.size(), 2, 10000);
        QCOMPARE(output.urls.at(1), retryUrl);
        QCOMPARE(Requests("/anchor/live_user.startlive"), startLives);
        session.Stop();
        QVERIFY(WaitIdle(session));
    }

    // A refusal gets one new key. The new key refused as well is tried again on the back-off, and
    // a refusal that ends within the patience (an ingest restarting) finds the show going on with
    // that key; one that lasts beyond it ends the show with the ingest's message instead of asking
    // again and again. A push that held a while earns a new key again.
    void refusalOfTheNewKey_data()
    {
        QTest::addColumn<bool>("heldBetween"); // the first retry stayed on air past the back-off reset
        QTest::addColumn<int>("refusedAgain"); // refusals of the new key before it is taken; -1: never
        QTest::addColumn<int>("startLives");
        QTest::addColumn<bool>("ended");
        QTest::newRow("refused for a while, then taken") << false << 4 << 2 << false;
        QTest::newRow("refused past the patience: stops") << false << -1 << 2 << true;
        QTest::newRow("on air a minute between: a new key again") << true << 1 << 3 << false;
    }

    void refusalOfTheNewKey()
    {
        QFETCH(bool, heldBetween);
        QFETCH(int, refusedAgain);
        QFETCH(int, startLives);
        QFETCH(bool, ended);
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        QSignalSpy problems(&session, &LiveSession::Problem);
        QVERIFY(StartUntilPush(session, output, LiveRoute::Direct));
        ScriptKey(QStringLiteral("k9z8y7x6"));
        emit output.Failed(QStringLiteral("the ingest refused the push: NetStream.Publish.BadName"), LiveOutput::Refused);
        clock.Advance(1000);
        QTRY_COMPARE_WITH_TIMEOUT(output.urls.size(), 2, 10000);
        if (heldBetween) {
            emit output.Connected();
            clock.Advance(LiveSession::kBackoffResetMs);
        }
        // The new key refused again and again: each refusal is followed by one more try of the same
        // key after the back-off, until the patience is spent. Bounded: the waits double to 30 s.
        const QString newKeyUrl = output.urls.constLast();
        int waited = 0;
        for (int refusal = 0; refusedAgain < 0 || refusal < refusedAgain; ++refusal) {
            QVERIFY2(refusal < 20, "the session kept trying without end");
            emit output.Failed(QStringLiteral("the ingest refused the push: NetStream.Publish.Denied"),
                               LiveOutput::Refused);
            if (session.GetState() == LiveSession::State::Stopping || session.GetState() == LiveSession::State::Idle)
                break;
            const int urls = output.urls.size();
            const int wait = clock.asked.constLast();
            waited += wait;
            clock.Advance(wait);
            QTRY_COMPARE_WITH_TIMEOUT(output.urls.size(), urls + 1, 10000);
            if (!heldBetween)
                QCOMPARE(output.urls.constLast(), newKeyUrl); // no key asked for again
        }
        if (ended) {
            QVERIFY(WaitIdle(session));
            QVERIFY2(waited >= LiveSession::kRefusalPatienceMs, qPrintable(QString::number(waited)));
            QVERIFY2(waited < LiveSession::kRefusalPatienceMs + 30000, qPrintable(QString::number(waited)));
            QCOMPARE(problems.last().at(0).toString(),
                     QStringLiteral("推流被拒绝（推流密钥无效）：the ingest refused the push: NetStream.Publish.Denied"
                                    "（新的推流密钥同样被拒绝，已停止直播）"));
            QCOMPARE(Requests("/anchor/live_user.stoplive"), 1);
            QCOMPARE(clock.PendingCount(), 0); // no retry left behind
        } else {
            emit output.Connected();
            QCOMPARE(session.GetState(), LiveSession::State::OnAir);
            QCOMPARE(Requests("/anchor/live_user.stoplive"), 0);
            session.Stop();
            QVERIFY(WaitIdle(session));
        }
        QCOMPARE(Requests("/anchor/live_user.startlive"), startLives);
    }

    void stopFromEveryState_data()
    {
        QTest::addColumn<LiveSession::State>("from");
        QTest::addColumn<int>("stateFrames"); // PublisherPushState frames of the whole show
        QTest::addColumn<int>("stopLives");
        QTest::newRow("starting") << LiveSession::State::Starting << 0 << 0;
        QTest::newRow("connecting") << LiveSession::State::Connecting << 0 << 1;
        QTest::newRow("on air") << LiveSession::State::OnAir << 2 << 1;
        QTest::newRow("reconnecting") << LiveSession::State::Reconnecting << 2 << 1;
        QTest::newRow("stopping") << LiveSession::State::Stopping << 2 << 1;
    }

    void stopFromEveryState()
    {
        QFETCH(LiveSession::State, from);
        QFETCH(int, stateFrames);
        QFETCH(int, stopLives);
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        session.Start(LiveRoute::Direct);
        if (from != LiveSession::State::Starting) {
            QTRY_COMPARE_WITH_TIMEOUT(output.urls.size(), 1, 15000);
            if (from != LiveSession::State::Connecting)
                emit output.Connected();
            if (from == LiveSession::State::Reconnecting)
                emit output.Failed(QString(), LiveOutput::Fault::Dropped);
        }
        QCOMPARE(session.GetState(), from == LiveSession::State::Stopping ? LiveSession::State::OnAir : from);
        session.Stop();
        if (from == LiveSession::State::Stopping) {
            QCOMPARE(session.GetState(), LiveSession::State::Stopping);
            session.Stop(); // a second Stop while the platform is told changes nothing
        }
        QVERIFY(WaitIdle(session));
        QCOMPARE(output.stops, 1);
        QCOMPARE(clock.PendingCount(), 0); // no reconnect or report left behind
        // Marker: a chat line sent after the stop has arrived, so every frame of the show has too.
        VelmarDanmuAPI::Danmu_SendChatMessage(QStringLiteral("marker"));
        QTRY_VERIFY_WITH_TIMEOUT(!Sent("chatmessage").isEmpty(), 5000);
        QCOMPARE(Sent("authorReq").size(), stateFrames);
        QCOMPARE(Requests("/anchor/live_user.stoplive"), stopLives);
        // Nothing more is pushed after the stop, whatever the clock does.
        clock.Advance(120000);
        QCOMPARE(output.urls.size(), from == LiveSession::State::Starting ? 0 : 1);
    }

    // Going live from inside a plug-in's blocking platform wait (a button handled by its nested
    // event loop): the session asks the platform at once without a wait of its own, so the outer
    // wait is not held up by it. The held request is answered only once StartLive has arrived.
    void startDuringAPluginsWaitNestsNothing()
    {
        QTcpServer held;
        QVERIFY(held.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> waiting;
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        long long waitsInside = -1;
        connect(&held, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* socket = held.nextPendingConnection();
            waiting << socket;
            connect(socket, &QTcpSocket::readyRead, this, [&, socket] {
                disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
                const long long before = BlockingWaits::Entered();
                session.Start(LiveRoute::Direct);
                // Answered once StartLive reached the platform: the outer wait needs nothing else.
                auto* poll = new QTimer(socket);
                connect(poll, &QTimer::timeout, this, [&, poll, before] {
                    if (Requests("/anchor/live_user.startlive") == 0)
                        return;
                    poll->stop();
                    waitsInside = BlockingWaits::Entered() - before;
                    for (QTcpSocket* s : qAsConst(waiting))
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                });
                poll->start(10);
            });
        });
        const QByteArray body = Singleton<HttpManager>::Instance(true)->Base_Get(
            QStringLiteral("http://127.0.0.1:%1/").arg(held.serverPort()), 20000);
        QCOMPARE(body, QByteArray("{}"));
        QCOMPARE(waitsInside, 0ll); // the session entered no wait of its own inside the plug-in's
        QTRY_COMPARE_WITH_TIMEOUT(output.urls.size(), 1, 15000);
        QCOMPARE(Requests("/anchor/live_user.startlive"), 1);
        session.Stop();
        QVERIFY(WaitIdle(session));
    }

    // Stop while StartLive is under way: the platform hears StopLive, and only after it answered
    // StartLive (the two may travel on different connections). Nothing is pushed.
    void stopWhileStartLiveIsUnderWay()
    {
        SimApiServer::Script slow;
        slow.body = StartLiveAnswer(QStringLiteral("k1a2b3c4"), tunnelPeer_.localPort()).toStdString();
        slow.delayMs = 1500;
        platform_->Api().script("/anchor/live_user.startlive", slow);
        int stopsWhenStartAnswered = -1;
        QNetworkAccessManager* network = Singleton<HttpManager>::Instance(true)->GetNetAccess();
        const auto watch = connect(network, &QNetworkAccessManager::finished, this, [&](QNetworkReply* reply) {
            if (reply->url().path().endsWith(QLatin1String("live_user.startlive")))
                stopsWhenStartAnswered = Requests("/anchor/live_user.stoplive");
        });
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        session.Start(LiveRoute::Direct);
        QTRY_COMPARE_WITH_TIMEOUT(Requests("/anchor/live_user.startlive"), 1, 10000);
        session.Stop();
        QCOMPARE(session.GetState(), LiveSession::State::Stopping);
        QVERIFY(WaitIdle(session));
        disconnect(watch);
        QCOMPARE(stopsWhenStartAnswered, 0);
        QCOMPARE(Requests("/anchor/live_user.stoplive"), 1);
        QCOMPARE(output.urls.size(), 0);
    }

    // A session that goes while its show is on cannot wait for the platform: the show still ends
    // there (StopLive, signed with the session token) and in the room (state 0).
    void sessionGoneDuringAShow_data()
    {
        QTest::addColumn<LiveSession::State>("from");
        QTest::newRow("on air") << LiveSession::State::OnAir;
        QTest::newRow("stopping") << LiveSession::State::Stopping;
    }
    void sessionGoneDuringAShow()
    {
        QFETCH(LiveSession::State, from);
        lt::FakeOutput output;
        lt::TestClock clock;
        {
            LiveSession session(&output, &clock);
            QVERIFY(StartUntilPush(session, output, LiveRoute::Direct));
            emit output.Connected();
            QTRY_COMPARE_WITH_TIMEOUT(Sent("authorReq").size(), 1, 5000);
            if (from == LiveSession::State::Stopping)
                session.Stop();
            QCOMPARE(session.GetState(), from);
        }
        QCOMPARE(output.stops, 1);
        QTRY_COMPARE_WITH_TIMEOUT(Requests("/anchor/live_user.stoplive"), 1, 15000);
        const auto calls = platform_->Api().liveCalls();
        QVERIFY(!calls.empty() && calls.back().endpoint == "stoplive" && calls.back().signedIn);
        QTRY_COMPARE_WITH_TIMEOUT(Sent("authorReq").size(), 2, 5000);
        QCOMPARE(Sent("authorReq").at(1).value("data").toObject().value("state").toInt(), 0);
    }

    // StopThen: its callback once, from the event loop, when the show has ended on the platform;
    // or when the bound passed (on the session's clock) while the platform does not answer.
    void stopThenReportsTheEndOnce_data()
    {
        QTest::addColumn<bool>("platformAnswers");
        QTest::newRow("the platform answers StopLive") << true;
        QTest::newRow("no answer: the bound") << false;
    }
    void stopThenReportsTheEndOnce()
    {
        QFETCH(bool, platformAnswers);
        if (!platformAnswers) {
            SimApiServer::Script silent;
            silent.body = R"({"code":0})";
            silent.delayMs = 60000;
            platform_->Api().script("/anchor/live_user.stoplive", silent);
        }
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        QVERIFY(StartUntilPush(session, output, LiveRoute::Direct));
        emit output.Connected();
        QList<bool> ended;
        QObject context;
        session.StopThen(LiveSession::kEndLimitMs, &context, [&](bool e) { ended << e; });
        QCOMPARE(ended.size(), 0); // never inside the call
        QTRY_COMPARE_WITH_TIMEOUT(Requests("/anchor/live_user.stoplive"), 1, 10000);
        if (platformAnswers) {
            QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 15000);
            QCOMPARE(ended.first(), true);
            QCOMPARE(session.GetState(), LiveSession::State::Idle);
        } else {
            clock.Advance(LiveSession::kEndLimitMs - 1);
            QCoreApplication::processEvents();
            QCOMPARE(ended.size(), 0);
            clock.Advance(1);
            QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
            QCOMPARE(ended.first(), false);
            QCOMPARE(session.GetState(), LiveSession::State::Stopping);
        }
        clock.Advance(LiveSession::kEndLimitMs); // nothing more comes
        QCoreApplication::processEvents();
        QCOMPARE(ended.size(), 1);
    }

    // A refused key whose new-key request meets an expired token: the show is not ended. The
    // session asks for a new sign-in and waits without timers; signed in again, it gets the new key
    // and pushes. The streamer may also end the show while it waits.
    void expiredTokenDuringANewKeyWaitsForSignIn_data()
    {
        QTest::addColumn<bool>("signInAgain");
        QTest::newRow("signed in again: the new key is pushed") << true;
        QTest::newRow("ended while waiting: StopLive goes out") << false;
    }

    void expiredTokenDuringANewKeyWaitsForSignIn()
    {
        QFETCH(bool, signInAgain);
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        QSignalSpy asked(&session, &LiveSession::SignInNeeded);
        QVERIFY(StartUntilPush(session, output, LiveRoute::Direct));
        SimApiServer::Script signedOut;
        signedOut.body = R"({"code":1001,"msg":"登录已失效，请重新登录"})";
        platform_->Api().script("/anchor/live_user.startlive", signedOut);
        emit output.Failed(QStringLiteral("NetStream.Publish.BadName"), LiveOutput::Refused);
        clock.Advance(1000);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 10000);
        QCOMPARE(asked.first().at(0).toJsonObject().value("code").toInt(), 1001);
        QCOMPARE(session.GetState(), LiveSession::State::Reconnecting);
        QVERIFY(session.WaitsForSignIn());
        QCOMPARE(clock.PendingCount(), 0); // nothing asks the platform again until signed in
        QCOMPARE(Requests("/anchor/live_user.stoplive"), 0);
        QCOMPARE(output.urls.size(), 1);
        if (signInAgain) {
            ScriptKey(QStringLiteral("k9z8y7x6"));
            session.SignedInAgain();
            QTRY_COMPARE_WITH_TIMEOUT(output.urls.size(), 2, 10000);
            QCOMPARE(output.urls.at(1), QStringLiteral("rtmp://127.0.0.1:19350/live/k9z8y7x6"));
            QCOMPARE(Requests("/anchor/live_user.startlive"), 3);
            QVERIFY(!session.WaitsForSignIn());
            session.SignedInAgain(); // nothing waits any more: no further request
        }
        session.Stop();
        QVERIFY(WaitIdle(session));
        QCOMPARE(Requests("/anchor/live_user.stoplive"), 1);
        QCOMPARE(Requests("/anchor/live_user.startlive"), signInAgain ? 3 : 2);
        QCOMPARE(asked.size(), 1);
    }

    // The platform refusing to start the show (signed out) ends it with its message; no retries.
    void platformRefusalEndsTheShow()
    {
        SimApiServer::Script refused;
        refused.body = R"({"code":1001,"msg":"登录已失效，请重新登录"})";
        platform_->Api().script("/anchor/live_user.startlive", refused);
        lt::FakeOutput output;
        lt::TestClock clock;
        LiveSession session(&output, &clock);
        QSignalSpy problems(&session, &LiveSession::Problem);
        session.Start(LiveRoute::Direct);
        QVERIFY(WaitIdle(session));
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().at(0).toString(), QStringLiteral("开播失败：平台拒绝开播（登录已失效，请重新登录）"));
        QCOMPARE(output.urls.size(), 0);
        QCOMPARE(clock.PendingCount(), 0);
        QCOMPARE(Requests("/anchor/live_user.stoplive"), 0);
    }
};

QTEST_MAIN(LiveSessionTest)
#include "tst_livesession.moc"
