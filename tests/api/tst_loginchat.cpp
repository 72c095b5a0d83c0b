// From a login to a working chat with nothing configured but the platform's addresses: the login
// answer goes through HandleLoginJson, the room answer names the simulator's chat servers, and the
// chat credentials handed out by the platform are the ones the chat server accepts.
#include "ApiTestHelpers.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "HttpManager.h"
#include "SimPlatform.h"
#include "VelmarDanmuAPI.h"
#include "VelmarDanmuMessage.h"
#include "VelmarDanmuSystem.h"
#include "VelmarHttpAPI.h"

#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>

using D = VelmarBaseDataCenter;

class LoginChatTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        at::ResetClient();
    }

    void cleanup()
    {
        Singleton<VelmarDanmuSystem>::Release();
        Singleton<HttpManager>::Release();
    }

    void loginToChat_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    void loginToChat()
    {
        QFETCH(bool, https);
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        SimPlatform platform(https, 2);
        QVERIFY(platform.Start());
        platform.ConfigureClient();

        // Login and loading.
        const QJsonObject answer = VelmarHttpAPI::Http_Login(QStringLiteral("velmar_streamer"), QStringLiteral("correct horse 7"));
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
        D::HandleLoginJson(answer.value(QLatin1String("data")).toObject());
        QCOMPARE(D::room_url_, QStringLiteral("520"));
        QCOMPARE(D::danmu_servers_, ChatSimServer::ServerList(platform.ChatServers()));
        QCOMPARE(D::room_gift_map_.size(), 3);
        QCOMPARE(D::gid_, 4242);

        // Chat start: the first server of the room's list takes the login.
        VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
        QSignalSpy states(chat, &VelmarDanmuSystem::StatusChange);
        chat->Start();
        QTRY_VERIFY_WITH_TIMEOUT(chat->GetStatus() == 3, 10000);
        QCOMPARE(states.last().at(0).toInt(), 3);
        ChatSimSession* session = platform.StreamerSession();
        QVERIFY(session);
        QCOMPARE(session->LoginRequest().value(QLatin1String("uid")).toInt(), 10086);
        QCOMPARE(session->LoginRequest().value(QLatin1String("roomid")).toInt(), 520);
        QCOMPARE(session->LoginRequest().value(QLatin1String("sid")).toString(), QStringLiteral("chat-sid-9d2c41"));

        // A viewer's line arrives.
        QStringList lines;
        connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, this,
                [&](Danmu_ChatMessage& m) { lines << m.fromname + QLatin1Char(':') + m.content; });
        platform.SendChatLine(30001, QStringLiteral("观众甲"), QStringLiteral("主播好 👋"));
        QTRY_COMPARE_WITH_TIMEOUT(lines, QStringList({QStringLiteral("观众甲:主播好 👋")}), 5000);

        // The streamer's line reaches the server.
        QSignalSpy sent(session, &ChatSimSession::ChatLineReceived);
        VelmarDanmuAPI::Danmu_SendChatMessage(QStringLiteral("欢迎大家"));
        QVERIFY(sent.wait(5000));
        QCOMPARE(sent.first().at(0).toString(), QStringLiteral("欢迎大家"));

        // A gift named only by its id is completed from the room's gift list.
        QList<s_gift_info> gifts;
        QList<int> counts;
        connect(chat, &VelmarDanmuSystem::ReceiveGiftMessage, this, [&](Danmu_GiftMessage& m) {
            gifts << m.gift;
            counts << m.count;
        });
        platform.SendGift(QStringLiteral("观众乙"), 3, 2);
        QTRY_COMPARE_WITH_TIMEOUT(gifts.size(), 1, 5000);
        QCOMPARE(gifts.first().id, 3);
        QCOMPARE(gifts.first().name, QStringLiteral("火箭"));
        QCOMPARE(gifts.first().price, 5000);
        QCOMPARE(counts.first(), 2);

        chat->Stop();
        disconnect(chat, nullptr, this, nullptr);
        Singleton<VelmarDanmuSystem>::Release();
        Singleton<HttpManager>::Release();
        QSslConfiguration::setDefaultConfiguration(saved);
    }

    void wrongCredentialsAreRefused()
    {
        // The chat server checks the credentials the platform handed out: stale ones do not log in.
        SimPlatform platform(false, 1);
        QVERIFY(platform.Start());
        platform.ConfigureClient();
        const QJsonObject answer = VelmarHttpAPI::Http_Login(QStringLiteral("velmar_streamer"), QStringLiteral("correct horse 7"));
        D::HandleLoginJson(answer.value(QLatin1String("data")).toObject());
        platform.UpdateRoom([](SimRoom& room) { room.chatSid = QStringLiteral("rotated"); });

        ChatSimServer* server = platform.ChatServers().first();
        QSignalSpy checked(server, &ChatSimServer::LoginChecked);
        VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
        QList<int> answers;  // the results of the login answers the client received
        connect(chat, &VelmarDanmuSystem::ReceiveLoginRespMessage, this,
                [&answers](Danmu_LoginRespMessage& msg) { answers.append(msg.result); });
        QList<int> states;
        connect(chat, &VelmarDanmuSystem::StatusChange, this, [&states](int state) { states.append(state); });
        chat->Start();
        QVERIFY(checked.wait(5000));
        QCOMPARE(checked.first().at(1).toBool(), false);
        // The client's side: the refusal reached it, and it never counted itself logged in.
        QTRY_VERIFY(!answers.isEmpty());
        QVERIFY(answers.first() != 0);
        QVERIFY(chat->GetStatus() != 3);
        QVERIFY(!states.contains(3));
        chat->Stop();
        disconnect(chat, nullptr, this, nullptr);
    }
};

QTEST_GUILESS_MAIN(LoginChatTest)
#include "tst_loginchat.moc"
