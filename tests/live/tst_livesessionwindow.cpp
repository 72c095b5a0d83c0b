// velmar_host's "开播"/"停播" button and status line, against the simulated platform: what the
// streamer sees while the show starts, fails and stops; signing out and quitting during a show end
// it on the platform first. Mostly the push address the platform hands out points at a port nothing
// listens on, so whatever output the host has, its push fails; the last case pushes to the
// simulated ingest, and going live, stopping, signing out and quitting run no nested event loop.
#include "HostApp.h"
#include "HostWindow.h"

#include "HttpManager.h"
#include "NestedLoopProbe.h"
#include "SimPlatform.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"
#include "VelmarHttpAPI.h"

#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using D = VelmarBaseDataCenter;

class LiveSessionWindowTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<SimPlatform> platform_;
    std::unique_ptr<HostApp> app_;
    std::unique_ptr<HostWindow> window_;
    QPushButton* button_ = nullptr;
    QLabel* status_ = nullptr;
    int unusedPort_ = 0;

    int Requests(const char* path) const { return int(platform_->Api().requestsTo(path).size()); }
    /// StopLive calls the platform took as signed in, and all StopLive calls.
    QPair<int, int> SignedStops() const
    {
        int signedIn = 0, all = 0;
        for (const SimApiServer::LiveCall& call : platform_->Api().liveCalls()) {
            if (call.endpoint != "stoplive")
                continue;
            ++all;
            signedIn += call.signedIn ? 1 : 0;
        }
        return qMakePair(signedIn, all);
    }

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        platform_ = std::make_unique<SimPlatform>(false, 1);
        QVERIFY(platform_->Start());
        platform_->ConfigureClient();
        {
            QTcpServer probe; // a port that was free a moment ago and is closed again
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            unusedPort_ = probe.serverPort();
        }
        HostOptions options;
        options.workDir = VelmarTest::PrivateDir();
        options.pluginDir = VelmarTest::PrivateDir() + QStringLiteral("/no-plugins");
        options.sceneFile = VelmarTest::PrivateDir() + QStringLiteral("/scene.json");
        options.route = QStringLiteral("direct");
        app_ = std::make_unique<HostApp>();
        QString error;
        QVERIFY2(app_->Init(options, &error), qPrintable(error));
        window_ = std::make_unique<HostWindow>(*app_);
        window_->show();
        button_ = window_->findChild<QPushButton*>(QStringLiteral("live_btn"));
        status_ = window_->findChild<QLabel*>(QStringLiteral("live_status"));
        QVERIFY(button_ && status_);
    }

    void cleanupTestCase()
    {
        window_.reset();
        app_.reset();
        Singleton<VelmarDanmuSystem>::Release();
        Singleton<HttpManager>::Release();
        platform_.reset();
    }

    // velmar_host --headless --go-live: live while the frames render, the show ended before it exits.
    // The program shares this test's settings folder, so it talks to the same simulated platform.
    void headlessGoLive()
    {
        const QJsonObject login = VelmarHttpAPI::Http_Login(platform_->Room().account, platform_->Room().password);
        QCOMPARE(login.value("code").toInt(-1), 0);
        const QString userFile = VelmarTest::PrivateDir() + QStringLiteral("/user.json");
        {
            QFile file(userFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(login.value("data").toObject()).toJson());
        }
        const QJsonObject push{{"url", QStringLiteral("rtmp://127.0.0.1:%1/live").arg(unusedPort_)},
                               {"key", "h3adless"},
                               {"tunnel", QStringLiteral("127.0.0.1:%1").arg(unusedPort_)}};
        SimApiServer::Script answer;
        answer.body = QJsonDocument(QJsonObject{{"code", 0},
                                                {"data", QJsonObject{{"roomId", 520}, {"videoId", "v-h"}, {"publishUrl", 1}, {"push", push}}}})
                          .toJson(QJsonDocument::Compact)
                          .toStdString();
        platform_->Api().script("/anchor/live_user.startlive", answer);
        platform_->Api().clearRequests();

        QProcess host;
        host.setProgram(VelmarTest::Program(QStringLiteral("velmar_host")));
        host.setArguments({"--headless", "--go-live", "--route", "direct", "--frames", "2", "--user", userFile,
                           "--plugins", VelmarTest::PrivateDir() + QStringLiteral("/no-plugins"), "--workdir",
                           VelmarTest::PrivateDir(), "--snapshot-dir", VelmarTest::PrivateDir() + QStringLiteral("/snaps")});
        QSignalSpy finished(&host, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        host.start();
        QVERIFY(finished.wait(60000)); // the chat server of this process answers meanwhile
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QVERIFY2(host.exitCode() == 0, qPrintable(err));
        const auto starts = platform_->Api().requestsTo("/anchor/live_user.startlive");
        const auto stops = platform_->Api().requestsTo("/anchor/live_user.stoplive");
        QCOMPARE(int(starts.size()), 1);
        QCOMPARE(int(stops.size()), 1);
        QCOMPARE(stops[0].param("sid"), starts[0].param("sid"));
        QVERIFY2(err.contains(QStringLiteral("live: 正在获取推流地址")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("live: 已停播")), qPrintable(err));
        QVERIFY(!err.contains(QLatin1String("h3adless")));
        platform_->Api().clearScripts();
        platform_->Api().clearRequests();
        D::token_.clear(); // this process has not signed in yet
    }

    void signedOutAsksToSignIn()
    {
        QCOMPARE(button_->text(), QStringLiteral("开播"));
        QTest::mouseClick(button_, Qt::LeftButton);
        QCOMPARE(status_->text(), QStringLiteral("请先登录再开播"));
        QCOMPARE(button_->text(), QStringLiteral("开播"));
        QCOMPARE(app_->Live().GetState(), LiveSession::State::Idle);
        QCOMPARE(Requests("/anchor/live_user.startlive"), 0);
    }

    void signIn()
    {
        bool answered = false, ok = false;
        QString error;
        QObject context;
        app_->Session().Login(platform_->Room().account, platform_->Room().password, &context,
                              [&](bool signedIn, const QString& why) {
                                  answered = true;
                                  ok = signedIn;
                                  error = why;
                              });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        QVERIFY2(ok, qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(Singleton<VelmarDanmuSystem>::Instance(true)->GetStatus() == 3, 10000);
    }

    // The platform refusing shows its reason, and the button is back to "开播".
    void platformRefusalIsShown()
    {
        SimApiServer::Script refused;
        refused.body = R"({"code":1001,"msg":"登录已失效，请重新登录"})";
        platform_->Api().script("/anchor/live_user.startlive", refused);
        QTest::mouseClick(button_, Qt::LeftButton);
        QCOMPARE(button_->text(), QStringLiteral("停播"));
        QCOMPARE(status_->text(), QStringLiteral("正在获取推流地址"));
        QTRY_COMPARE_WITH_TIMEOUT(app_->Live().GetState(), LiveSession::State::Idle, 15000);
        QCOMPARE(button_->text(), QStringLiteral("开播"));
        QCOMPARE(status_->text(), QStringLiteral("开播失败：平台拒绝开播（登录已失效，请重新登录）"));
        platform_->Api().clearScripts();
    }

    // A push that fails leaves the show on (reconnecting, "停播"); "停播" ends it on the platform.
    // The output's warnings show in the status line meanwhile.
    void failedPushKeepsTheShowUntilStopped()
    {
        const QJsonObject push{{"url", QStringLiteral("rtmp://127.0.0.1:%1/live").arg(unusedPort_)},
                               {"key", "w1ndow99"},
                               {"tunnel", QStringLiteral("127.0.0.1:%1").arg(unusedPort_)}};
        SimApiServer::Script answer;
        answer.body = QJsonDocument(QJsonObject{{"code", 0},
                                                {"data", QJsonObject{{"roomId", 520}, {"videoId", "v-w"}, {"publishUrl", 1}, {"push", push}}}})
                          .toJson(QJsonDocument::Compact)
                          .toStdString();
        platform_->Api().script("/anchor/live_user.startlive", answer);
        platform_->Api().clearRequests();
        QTest::mouseClick(button_, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(app_->Live().GetState(), LiveSession::State::Reconnecting, 30000);
        QCOMPARE(button_->text(), QStringLiteral("停播"));
        QVERIFY2(status_->text().startsWith(QStringLiteral("重连中（")), qPrintable(status_->text()));
        QVERIFY(!status_->text().contains(QLatin1String("w1ndow99")));
        // What the output says while the show is on (its encoder stepped down) takes the same line,
        // in the problems' ink.
        const QString step = QStringLiteral("编码过载：每帧编码 38.0 ms（帧间隔 33.3 ms），24.0 fps，占用 114%，"
                                            "已自动降为 superfast, 30 fps");
        emit app_->LiveOut().Warning(step);
        QCOMPARE(status_->text(), step);
        QVERIFY(!status_->styleSheet().isEmpty());
        QTest::mouseClick(button_, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(app_->Live().GetState(), LiveSession::State::Idle, 15000);
        QCOMPARE(button_->text(), QStringLiteral("开播"));
        QCOMPARE(status_->text(), QStringLiteral("已停播"));
        QCOMPARE(Requests("/anchor/live_user.stoplive"), 1);
        QVERIFY(!VelmarTest::LogText().contains(QLatin1String("w1ndow99")));
    }

    // Signing out during a show ends the show first, while the platform still takes the session.
    void signOutEndsTheShowFirst()
    {
        auto* sign = window_->findChild<QPushButton*>(QStringLiteral("sign_btn"));
        QVERIFY(sign);
        platform_->Api().clearRequests();
        QTest::mouseClick(button_, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(app_->Live().GetState(), LiveSession::State::Reconnecting, 30000);
        QTest::mouseClick(sign, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(D::token_.isEmpty(), 15000);
        QCOMPARE(app_->Live().GetState(), LiveSession::State::Idle);
        QCOMPARE(sign->text(), QStringLiteral("登录"));
        const auto stops = platform_->Api().requestsTo("/anchor/live_user.stoplive");
        QCOMPARE(int(stops.size()), 1);
        QVERIFY(!stops[0].param("sid").empty()); // still signed in when it was sent
    }

    // On air at the simulated ingest: 停播, signing out during a show and quitting during a show
    // each end the show on the platform (StopLive signed), and none of it, going live included,
    // runs an event loop inside another or waits for the platform. Closing the window during a
    // show keeps it open until the platform has heard; the window is closed last.
    void liveStopSignOutQuitNestNothing()
    {
        platform_->Api().clearScripts(); // StartLive hands out the simulated ingest's address
        const auto before = SignedStops();
        auto* sign = window_->findChild<QPushButton*>(QStringLiteral("sign_btn"));
        QVERIFY(sign);
        if (D::token_.isEmpty())
            signIn();
        const VelmarTest::NestedLoopProbe nested;
        auto goLive = [&] {
            QTest::mouseClick(button_, Qt::LeftButton);
            return QTest::qWaitFor([&] { return app_->Live().GetState() == LiveSession::State::OnAir; }, 30000);
        };
        auto stopsSince = [&] {
            const auto now = SignedStops();
            return qMakePair(now.first - before.first, now.second - before.second);
        };

        QVERIFY(goLive());
        QTest::mouseClick(button_, Qt::LeftButton); // 停播
        QTRY_COMPARE_WITH_TIMEOUT(app_->Live().GetState(), LiveSession::State::Idle, 15000);
        QCOMPARE(stopsSince(), qMakePair(1, 1));

        QVERIFY(goLive());
        QTest::mouseClick(sign, Qt::LeftButton); // 退出登录
        QTRY_VERIFY_WITH_TIMEOUT(D::token_.isEmpty(), 15000);
        QCOMPARE(stopsSince(), qMakePair(2, 2));

        signIn();
        QVERIFY(goLive());
        QVERIFY(!window_->close()); // held until the show has ended
        QVERIFY(window_->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), 15000);
        QCOMPARE(app_->Live().GetState(), LiveSession::State::Idle);
        QCOMPARE(stopsSince(), qMakePair(3, 3));
        QVERIFY2(nested.Clean(), qPrintable(QStringLiteral("nested events %1, blocking waits %2")
                                                .arg(nested.NestedEvents())
                                                .arg(nested.BlockingWaits())));
    }
};

QTEST_MAIN(LiveSessionWindowTest)
#include "tst_livesessionwindow.moc"
