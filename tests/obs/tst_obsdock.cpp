// The dock's parts that need no running OBS: the rates reported to the platform, the push address
// as OBS's custom service takes it (and as logs show it), the faults OBS's stop codes stand for, the
// chat view that keeps the streamer's place, what closing OBS during a show (or inside a plug-in's
// blocking wait) does, and signing out from the dock (against the simulated platform, the dock
// pushing with an output the test drives).
#include "BlockingWaits.h"
#include "DockChatView.h"
#include "HttpManager.h"
#include "LiveSettings.h"
#include "LiveTestSupport.h"
#include "LoginDialog.h"
#include "NestedLoopProbe.h"
#include "ObsCloseGuard.h"
#include "ObsLiveOutput.h"
#include "OutputRates.h"
#include "SessionWatch.h"
#include "SimPlatform.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"
#include "VelmarDockPanel.h"
#include "VelmarHttpAPI.h"
#include "VelmarRegedits.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <vector>

class TestObsDock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VelmarTest::UsePrivateEnvironment(); }

    void cleanupTestCase()
    {
        Singleton<VelmarDanmuSystem>::Release();
        Singleton<HttpManager>::Release();
    }

    void ratesOverTheLastTenSeconds_data()
    {
        // Samples: {ms, total frames, total bytes}, one a second as the output samples them.
        QTest::addColumn<QList<QList<qint64>>>("samples");
        QTest::addColumn<double>("fps");
        QTest::addColumn<double>("kbps");
        QList<QList<qint64>> steady;
        for (int s = 0; s <= 12; ++s)
            steady << QList<qint64>{s * 1000, s * 30, s * 312500}; // 2500 kbit/s = 312500 bytes/s
        QTest::newRow("steady 30 fps at 2500 kbit/s") << steady << 30.0 << 2500.0;
        QTest::newRow("one sample: no rate yet") << QList<QList<qint64>>{{0, 100, 1000}} << 0.0 << 0.0;
        QList<QList<qint64>> faster;
        for (int s = 0; s <= 10; ++s)
            faster << QList<qint64>{s * 1000, s * 10, s * 1000};
        for (int s = 11; s <= 20; ++s)
            faster << QList<qint64>{s * 1000, 100 + (s - 10) * 30, 10000 + (s - 10) * 125000};
        QTest::newRow("older seconds leave the window") << faster << 30.0 << 1000.0;
        // OBS made its output anew: totals start again from zero.
        QList<QList<qint64>> restarted{{0, 0, 0},    {1000, 30, 125000}, {2000, 60, 250000},
                                       {3000, 0, 0}, {4000, 25, 62500},  {5000, 50, 125000}};
        QTest::newRow("totals that go down start the window over") << restarted << 25.0 << 500.0;
    }
    void ratesOverTheLastTenSeconds()
    {
        QFETCH(QList<QList<qint64>>, samples);
        QFETCH(double, fps);
        QFETCH(double, kbps);
        OutputRates rates;
        for (const QList<qint64>& s : samples)
            rates.Add(s[0], s[1], s[2]);
        QCOMPARE(rates.Fps(), fps);
        QCOMPARE(rates.Kbps(), kbps);
    }

    void pushAddressSplitForOBS_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("key");
        // clang-format off
        QTest::newRow("direct") << "rtmp://127.0.0.1:41935/live/Zk3xQ9"
                                << "rtmp://127.0.0.1:41935/live" << "Zk3xQ9";
        QTest::newRow("acceleration access point") << "rtmp://127.0.0.11:40211/live/abc-DEF_1"
                                                   << "rtmp://127.0.0.11:40211/live" << "abc-DEF_1";
        QTest::newRow("tunnel agent, named host in the path") << "rtmp://127.0.0.1:10000/ingest.example:1935/live/k1"
                                                              << "rtmp://127.0.0.1:10000/ingest.example:1935/live" << "k1";
        QTest::newRow("no key") << "rtmp://127.0.0.1:1935/live" << "" << "";
        QTest::newRow("empty key") << "rtmp://127.0.0.1:1935/live/" << "" << "";
        QTest::newRow("not RTMP") << "http://127.0.0.1/live/k" << "" << "";
        QTest::newRow("query would reach the key") << "rtmp://127.0.0.1/live/k?x=1" << "" << "";
        QTest::newRow("no host") << "rtmp:///live/k" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
        // clang-format on
    }
    void pushAddressSplitForOBS()
    {
        QFETCH(QString, url);
        QFETCH(QString, server);
        QFETCH(QString, key);
        const ObsLiveOutput::PushTarget target = ObsLiveOutput::SplitPushUrl(url);
        QCOMPARE(target.server, server);
        QCOMPARE(target.key, key);
    }

    void keyMaskedInLogs_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("masked");
        // clang-format off
        QTest::newRow("push address") << "rtmp://127.0.0.1:41935/live/Zk3xQ9" << "rtmp://127.0.0.1:41935/live/****";
        QTest::newRow("tunnel agent") << "rtmp://127.0.0.1:10000/h:1935/live/k1" << "rtmp://127.0.0.1:10000/h:1935/live/****";
        QTest::newRow("host only: nothing to hide") << "rtmp://127.0.0.1:1935" << "rtmp://127.0.0.1:1935";
        // clang-format on
    }
    void keyMaskedInLogs()
    {
        QFETCH(QString, url);
        QFETCH(QString, masked);
        QCOMPARE(ObsLiveOutput::MaskedUrl(url), masked);
    }

    void stopCodesAsFaults_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<LiveOutput::Fault>("fault");
        // OBS_OUTPUT_* of obs-defs.h
        QTest::newRow("invalid stream: key refused at publish") << -3 << LiveOutput::Fault::Refused;
        QTest::newRow("connect failed") << -2 << LiveOutput::Fault::Unreachable;
        QTest::newRow("bad path: name did not resolve") << -1 << LiveOutput::Fault::Unreachable;
        QTest::newRow("disconnected") << -5 << LiveOutput::Fault::Dropped;
        QTest::newRow("error") << -4 << LiveOutput::Fault::Other;
        QTest::newRow("encode error") << -8 << LiveOutput::Fault::Other;
    }
    void stopCodesAsFaults()
    {
        QFETCH(int, code);
        QFETCH(LiveOutput::Fault, fault);
        QCOMPARE(ObsLiveOutput::FaultOfStopCode(code), fault);
    }

    void chatFollowsNewestUnlessScrolledUp()
    {
        DockChatView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < 100; ++i)
            view.AddLine(QStringLiteral("line %1").arg(i));
        view.Flush();
        QScrollBar* bar = view.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QVERIFY(view.FollowsNewest());

        // Reading further up: new lines arrive below, the line read stays at the top of the view.
        bar->setValue(80); // below the 50 lines the limit will drop
        const QString reading = view.cursorForPosition(QPoint(4, 4)).block().text();
        QVERIFY(reading.startsWith(QLatin1String("line ")));
        for (int i = 100; i < 130; ++i)
            view.AddLine(QStringLiteral("line %1").arg(i));
        view.Flush();
        QVERIFY(!view.FollowsNewest());
        QCOMPARE(view.cursorForPosition(QPoint(4, 4)).block().text(), reading);

        // Lines dropped at the top for the line limit do not move it either.
        for (int i = 130; i < DockChatView::kMaxLines + 50; ++i)
            view.AddLine(QStringLiteral("line %1").arg(i));
        view.Flush();
        QCOMPARE(view.document()->blockCount(), DockChatView::kMaxLines);
        QCOMPARE(view.cursorForPosition(QPoint(4, 4)).block().text(), reading);

        // Back at the end, it follows again.
        bar->setValue(bar->maximum());
        view.AddLine(QStringLiteral("newest"));
        view.Flush();
        QVERIFY(view.FollowsNewest());
        QCOMPARE(view.document()->lastBlock().text(), QStringLiteral("newest"));
    }

    // The simulator up, the direct route chosen and the room's account signed in (the token in
    // the shared store), as a streamer's dock is before any of the cases below.
    static void SignInDirect(SimPlatform& platform)
    {
        QVERIFY(platform.Start());
        platform.ConfigureClient();
        {
            VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
            settings.setValue(QLatin1String(LiveSettings::kRouteKey), QStringLiteral("direct"));
        }
        const QJsonObject login = VelmarHttpAPI::Http_Login(platform.Room().account, platform.Room().password);
        QCOMPARE(login.value("code").toInt(-1), 0);
        VelmarBaseDataCenter::HandleLoginJson(login.value("data").toObject());
    }

    // "退出登录" in the dock: during a show the show ends first and StopLive reaches the platform
    // signed with the session token, then the streamer is signed out; the status line says so either
    // way. Nothing waits in a nested event loop meanwhile.
    void signOutFromTheDock_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("during a show: the show ends first") << true;
        QTest::newRow("without a show") << false;
    }
    void signOutFromTheDock()
    {
        QFETCH(bool, live);
        SimPlatform platform(false, 1);
        SignInDirect(platform);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!VelmarBaseDataCenter::token_.isEmpty());

        auto* output = new lt::FakeOutput;
        VelmarDockPanel panel(output, nullptr);
        auto* liveButton = panel.findChild<QPushButton*>(QStringLiteral("live_btn"));
        auto* signButton = panel.findChild<QPushButton*>(QStringLiteral("sign_btn"));
        auto* status = panel.findChild<QLabel*>(QStringLiteral("status_label"));
        auto* account = panel.findChild<QLabel*>(QStringLiteral("account_label"));
        QVERIFY(liveButton && signButton && status && account);
        if (live) {
            QTest::mouseClick(liveButton, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(output->urls.size(), 1, 15000);
            emit output->Connected();
            QCOMPARE(panel.Session().GetState(), LiveSession::State::OnAir);
        }

        const VelmarTest::NestedLoopProbe nested;
        QTest::mouseClick(signButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(VelmarBaseDataCenter::token_.isEmpty(), 15000);
        QVERIFY2(nested.Clean(), qPrintable(QStringLiteral("nested events %1, blocking waits %2")
                                                .arg(nested.NestedEvents())
                                                .arg(nested.BlockingWaits())));
        QCOMPARE(panel.Session().GetState(), LiveSession::State::Idle);
        QCOMPARE(status->text(), QStringLiteral("已退出登录"));
        QCOMPARE(account->text(), QStringLiteral("未登录"));
        QCOMPARE(signButton->text(), QStringLiteral("登录"));
        std::vector<SimApiServer::LiveCall> stops;
        for (const SimApiServer::LiveCall& call : platform.Api().liveCalls()) {
            if (call.endpoint == "stoplive")
                stops.push_back(call);
        }
        QCOMPARE(int(stops.size()), live ? 1 : 0);
        if (live) {
            QVERIFY(stops[0].signedIn); // so the platform ended the room's show
            QCOMPARE(output->stops, 1);
        }
    }

    // The token expires during a show: the dock shows the notice with "重新登录" while the show
    // stays on air and the chat connected; nothing pops up and no loop nests. The streamer's click
    // opens the login window, signing in there replaces only the token, and the notice goes. A
    // show that meets the expired token while asking for a new key waits, and pushes the new key
    // once signed in again.
    void expiredTokenNoticeInTheDock_data()
    {
        QTest::addColumn<bool>("refusedKey");
        QTest::newRow("the token check finds it") << false;
        QTest::newRow("the show's new-key request finds it") << true;
    }
    void expiredTokenNoticeInTheDock()
    {
        QFETCH(bool, refusedKey);
        SimPlatform platform(false, 1);
        SignInDirect(platform);
        if (QTest::currentTestFailed())
            return;
        const QString oldToken = VelmarBaseDataCenter::token_;

        auto* output = new lt::FakeOutput;
        VelmarDockPanel panel(output, nullptr);
        panel.Watch().SetInterval(refusedKey ? 3600000 : 200); // the show alone finds it in the second row
        panel.show();
        auto* notice = panel.findChild<QWidget*>(QStringLiteral("sign_in_notice"));
        auto* noticeText = panel.findChild<QLabel*>(QStringLiteral("sign_in_notice_text"));
        auto* again = panel.findChild<QPushButton*>(QStringLiteral("sign_in_again_btn"));
        auto* liveButton = panel.findChild<QPushButton*>(QStringLiteral("live_btn"));
        QVERIFY(notice && noticeText && again && liveButton);
        QVERIFY(!notice->isVisible());
        QTest::mouseClick(liveButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(output->urls.size(), 1, 15000);
        emit output->Connected();

        const VelmarTest::NestedLoopProbe nested;
        platform.Api().expireToken();
        if (refusedKey)
            emit output->Failed(QStringLiteral("NetStream.Publish.BadName"), LiveOutput::Refused);
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 15000);
        QCOMPARE(noticeText->text(), QStringLiteral("登录已失效，请重新登录（直播和弹幕照常进行）"));
        QCOMPARE(panel.Session().GetState(), refusedKey ? LiveSession::State::Reconnecting : LiveSession::State::OnAir);
        QCOMPARE(panel.findChildren<QDialog*>().size(), 0); // nothing opens by itself
        QVERIFY2(nested.Clean(), qPrintable(QStringLiteral("nested events %1, blocking waits %2")
                                                .arg(nested.NestedEvents())
                                                .arg(nested.BlockingWaits())));

        QTest::mouseClick(again, Qt::LeftButton);
        auto* dialog = panel.findChild<LoginDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        dialog->findChild<QLineEdit*>(QStringLiteral("account_edit"))->setText(platform.Room().account);
        dialog->findChild<QLineEdit*>(QStringLiteral("password_edit"))->setText(platform.Room().password);
        dialog->HandleSignIn();
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 15000);
        QVERIFY(VelmarBaseDataCenter::token_ != oldToken);
        if (refusedKey) {
            QTRY_COMPARE_WITH_TIMEOUT(output->urls.size(), 2, 15000); // the new key, asked for again
            emit output->Connected();
        }
        QCOMPARE(output->urls.size(), refusedKey ? 2 : 1); // the show never started afresh
        QCOMPARE(output->stops, 0);
        QCOMPARE(panel.Session().GetState(), LiveSession::State::OnAir);
        QVERIFY2(nested.Clean(), qPrintable(QStringLiteral("nested events %1, blocking waits %2")
                                                .arg(nested.NestedEvents())
                                                .arg(nested.BlockingWaits())));
        panel.Session().Stop();
        QTRY_COMPARE_WITH_TIMEOUT(panel.Session().GetState(), LiveSession::State::Idle, 15000);
    }

    // Closing OBS's window during a show: a stand-in window, a show the test switches on and off,
    // the guard's question answered as the streamer would.
    void closeDuringAShow_data()
    {
        QTest::addColumn<bool>("onAir");
        QTest::addColumn<bool>("askFirst");
        QTest::addColumn<bool>("streamerSaysYes");
        QTest::addColumn<int>("showsEnded");
        QTest::newRow("no show: closes, nobody asked") << false << true << true << 0;
        QTest::newRow("show on, the streamer leaves: the show ends, then OBS closes") << true << true << true << 1;
        QTest::newRow("show on, the streamer stays: show and OBS go on") << true << true << false << 0;
        QTest::newRow("show on, no question wanted: the show ends, then OBS closes") << true << false << true << 1;
    }
    void closeDuringAShow()
    {
        QFETCH(bool, onAir);
        QFETCH(bool, askFirst);
        QFETCH(bool, streamerSaysYes);
        QFETCH(int, showsEnded);
        const VelmarTest::NestedLoopProbe nested;
        QWidget window;
        window.show();
        bool on = onAir;
        bool settled = false; // the platform's answer and OBS's stream, once the show is ended
        int ended = 0;
        ObsCloseGuard::Show show;
        show.on = [&] { return on; };
        show.end = [&] {
            ++ended;
            on = false;
        };
        show.settled = [&] { return !on && settled; };
        show.askFirst = [&] { return askFirst; };
        new ObsCloseGuard(&window, show);

        QCOMPARE(window.close(), !onAir);
        auto* question = window.findChild<QMessageBox*>(QLatin1String(ObsCloseGuard::kQuestionName));
        QCOMPARE(question != nullptr, onAir && askFirst);
        if (!onAir)
            return;
        if (question) {
            // Asked without a loop of its own: the close has returned, the question is up, and
            // nothing ends before the answer.
            QVERIFY(question->isVisible());
            QCOMPARE(question->windowModality(), Qt::WindowModal);
            // In OBS no Qt catalog is installed (as here): the buttons still speak Chinese.
            QCOMPARE(question->button(QMessageBox::Yes)->text(), QStringLiteral("是"));
            QCOMPARE(question->button(QMessageBox::No)->text(), QStringLiteral("否"));
            QVERIFY(!window.close()); // asking again changes nothing
            QCOMPARE(ended, 0);
            question->button(streamerSaysYes ? QMessageBox::Yes : QMessageBox::No)->click();
        }
        QCOMPARE(ended, showsEnded);
        QVERIFY(window.isVisible());
        if (!streamerSaysYes) {
            QVERIFY(on);
            QVERIFY(nested.Clean());
            return;
        }
        // Held until the show has ended everywhere; a second close meanwhile changes nothing.
        QVERIFY(!window.close());
        QCOMPARE(ended, 1);
        settled = true;
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000); // closed by the guard itself
        QVERIFY(nested.Clean());
    }

    // A plug-in's dialog may still wait for the platform in a nested loop: OBS does not close
    // under it, but once it has returned.
    void closeHeldDuringPluginsBlockingWait()
    {
        QWidget window;
        window.show();
        new ObsCloseGuard(&window);
        {
            const BlockingWaits::Scope wait;
            QVERIFY(!window.close());
            QVERIFY(window.isVisible());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    }
};

QTEST_MAIN(TestObsDock)
#include "tst_obsdock.moc"
