// The chat system: dispatch of received kinds, reactions to server errors, start/stop/release.
#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "ChatTestSupport.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuAPI.h"
#include "VelmarDanmuConnection.h"
#include "VelmarDanmuSystem.h"

#include <QJsonDocument>
#include <QtTest>

using ChatTest::Rig;
namespace M = ChatSimMessages;

namespace {

// An empty object comes back for text Qt cannot parse, so a typo in a row shows up as a
// missing-cmdid case, not as a crash.
QJsonObject Json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonObject Marker()
{
    // A chat line with content "end" serves as a sentinel. Frames are handled in arrival order, so
    // once it is recorded, everything sent before it has been dispatched.
    return M::ChatLine(1, QStringLiteral("marker"), QStringLiteral("end"));
}

/// The states ("data"."state") of the publisher-state requests a session received, in order.
QList<int> StatesReceived(ChatSimSession* session)
{
    QList<int> states;
    for (const ChatSimFrame& frame : session->ReceivedFrames(QStringLiteral("authorReq")))
        states << frame.json.value(QStringLiteral("data")).toObject().value(QStringLiteral("state")).toInt(-1);
    return states;
}

/// The video ids of the publisher-state requests a session received, in order.
QStringList VideosReceived(ChatSimSession* session)
{
    QStringList videos;
    for (const ChatSimFrame& frame : session->ReceivedFrames(QStringLiteral("authorReq")))
        videos << frame.json.value(QStringLiteral("data")).toObject().value(QStringLiteral("videoId")).toString();
    return videos;
}

} // namespace

// Drives VelmarDanmuSystem against simulated servers held by a ChatTest::Rig. Each test starts
// from cleared settings and a reset chat state.
class TestVelmarDanmuSystem : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VelmarTest::UsePrivateEnvironment(); }
    void init()
    {
        ChatTest::ClearSettings();
        // Both are reset before and after each test, because the chat system is a singleton whose
        // state would otherwise carry over from one test to the next.
        ChatTest::ResetChatState();
    }
    void cleanup() { ChatTest::ResetChatState(); }

    // Each row is a received object and the kinds the record should log for it. An empty list
    // means the object is dropped without any signal, as for toolmsg and for an object with no
    // cmdid at all.
    void dispatch_data()
    {
        QTest::addColumn<QJsonObject>("obj");
        QTest::addColumn<QStringList>("kinds");

        QTest::newRow("chatmessage") << Json(R"({"cmdid":"chatmessage","content":"hi"})") << QStringList{"chat"};
        // Gift.Display and Prop.Display both land on the gift signal.
        QTest::newRow("Gift.Display") << Json(R"({"cmdid":"Gift.Display","data":{"pid":1}})") << QStringList{"gift"};
        QTest::newRow("Prop.Display") << Json(R"({"cmdid":"Prop.Display","data":{"pid":1}})") << QStringList{"gift"};
        QTest::newRow("toolmsg is dropped") << Json(R"({"cmdid":"toolmsg","x":1})") << QStringList{};
        QTest::newRow("getuc") << M::UserCount(88) << QStringList{"usercount"};
        QTest::newRow("notefanslevel") << M::FansLevel(1, 2, "f") << QStringList{"fanslevel"};
        QTest::newRow("firebro") << M::Fireworks(1, 2, "n") << QStringList{"fireworks"};
        QTest::newRow("roomguard") << M::RoomGuard(1, "n", "a", 3) << QStringList{"roomguard"};
        QTest::newRow("live") << M::LiveStatus(1) << QStringList{"live"};
        QTest::newRow("blockusernotify") << M::BlockNotify(1, 1, 2, 0, "b", "o", "m") << QStringList{"gag"};
        QTest::newRow("error with code 0") << M::Error(0, "none") << QStringList{"error"};
        QTest::newRow("loginresp") << M::LoginResp(0, "n", "ok") << QStringList{"loginresp"};
        QTest::newRow("PublisherAct") << Json(R"({"cmdid":"PublisherAct","publishUrls":[1]})")
                                      << QStringList{"publishact"};
        QTest::newRow("unknown cmdid") << Json(R"({"cmdid":"Lottery.Start","prize":3})") << QStringList{"other"};
        // Matching is case-sensitive, so "ChatMessage" is not taken for "chatmessage".
        QTest::newRow("other case is unknown") << Json(R"({"cmdid":"ChatMessage","content":"x"})")
                                               << QStringList{"other"};
        // A non-string cmdid still counts as present, so it goes to other. Only a missing key is
        // dropped.
        QTest::newRow("cmdid not a string") << Json(R"({"cmdid":17})") << QStringList{"other"};
        // Qt's parser keeps a string that had escapes as UTF-16, any other as UTF-8.
        QTest::newRow("cmdid written with an escape") << Json(R"({"cmdid":"chat\u006dessage"})") << QStringList{"chat"};
        // This string is also UTF-16 after parsing, and the é keeps it from equalling chatmessage,
        // so it must fall to other.
        QTest::newRow("cmdid with a character past ASCII")
            << Json(R"({"cmdid":"chatmessage\u00e9"})") << QStringList{"other"};
        QTest::newRow("cmdid empty") << Json(R"({"cmdid":""})") << QStringList{"other"};
        QTest::newRow("missing cmdid") << Json(R"({"content":"no kind"})") << QStringList{};
    }

    void dispatch()
    {
        QFETCH(QJsonObject, obj);
        QFETCH(QStringList, kinds);
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        // Kinds recorded while logging in are cleared, so only the object under test and the
        // marker remain.
        rig.Record().kinds.clear();
        rig.Session(0)->SendJson(obj);
        rig.Session(0)->SendJson(Marker());
        QTRY_VERIFY(!rig.Record().chats.isEmpty() && rig.Record().chats.last().content == "end");
        // The trailing "chat" is the marker's own entry.
        QCOMPARE(rig.Record().kinds, kinds + QStringList{"chat"});
        if (kinds == QStringList{"other"})
            QCOMPARE(rig.Record().others.first(), obj);
        // One accepted connection shows that no row made the client reconnect, the code-0 error
        // included.
        QCOMPARE(rig.Server(0)->AcceptedCount(), 1);
    }

    void packetsOfOneReadGoOutInOrder()
    {
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        rig.Record().kinds.clear();
        // All five messages go out in one write, so the client must split several packets out of a
        // single read.
        rig.Session(0)->SendMerged({M::ChatLine(1, "a", "one"), M::UserCount(5), M::ChatLine(2, "b", "two"),
                                    M::Gift(1, "c", 3, 1, 1), Marker()});
        QTRY_COMPARE(rig.Record().kinds, (QStringList{"chat", "usercount", "chat", "gift", "chat"}));
        QCOMPARE(rig.Record().ChatContents(), (QStringList{"one", "two", "end"}));
    }

    void giftIsNamedThroughTheRoomGiftList()
    {
        // Loads a room gift list holding only id 31. Incoming gifts are named through this list.
        VelmarBaseDataCenter::HandleGiftListJson(Json(R"({"code":0,"data":[
            {"id":31,"tid":2,"name":"小星星","giftDesc":"闪","price":300,"coinType":2}]})"));
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        // The first gift is sent compressed, so the decompressing path is covered too.
        rig.Session(0)->SendJson(M::Gift(5001, QStringLiteral("Neko"), 31, 10001, 4), ChatSimEncoding::Compressed);
        // Id 32 is not in the list.
        rig.Session(0)->SendJson(M::Gift(5001, QStringLiteral("Neko"), 32, 10001, 1));
        QTRY_COMPARE(rig.Record().gifts.size(), 2);
        const Danmu_GiftMessage& known = rig.Record().gifts.at(0);
        QCOMPARE(known.nickname, QStringLiteral("Neko"));
        QCOMPARE(known.count, 4);
        QCOMPARE(known.gift.id, 31);
        QCOMPARE(known.gift.name, QStringLiteral("小星星"));
        QCOMPARE(known.gift.desc, QStringLiteral("闪"));
        QCOMPARE(known.gift.price, 300);
        QCOMPARE(known.gift.tid, 2);
        QCOMPARE(known.gift.coinType, 2);
        const Danmu_GiftMessage& unknown = rig.Record().gifts.at(1);
        // A gift missing from the list comes out with id -1 and coinType 3, not with the values
        // the server sent.
        QCOMPARE(unknown.gift.id, -1);
        QCOMPARE(unknown.gift.coinType, 3);
    }

    // These four codes make the client restart on the next server. Any other non-zero code stops
    // it, as the next test shows.
    void serverErrorsThatRestart_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("51") << 51;
        QTest::newRow("59") << 59;
        QTest::newRow("209") << 209;
        QTest::newRow("210") << 210;
    }

    void serverErrorsThatRestart()
    {
        QFETCH(int, code);
        // Two servers: the restart must reach server 1.
        Rig rig(2);
        QVERIFY(rig.StartAndLogin(0));
        rig.Session(0)->SendError(code, QStringLiteral("服务器忙"));
        QVERIFY(rig.WaitLoggedIn(1));
        // Closed properly on the way: logout sent, closed state signalled.
        QTRY_COMPARE(rig.Server(0)->Sessions().first()->ReceivedFrames(QStringLiteral("logout")).size(), 1);
        // One full status sequence up on server 0, 0 on closing, then the same sequence on server
        // 1.
        QCOMPARE(rig.Record().states, (QList<int>{1, 2, 3, 0, 1, 2, 3}));
        QVERIFY(VelmarTest::LogText().contains(
            QStringLiteral("VelmarDanmuSystem::HandleErrorMsg 弹幕服务器返回错误，%1，服务器忙").arg(code)));
    }

    void otherServerErrorStopsTheChat()
    {
        Rig rig(2);
        QVERIFY(rig.StartAndLogin(0));
        // Code 1 is not among the restarting codes, so the chat stops for good.
        rig.Session(0)->SendError(1, QStringLiteral("账号被封"));
        QTRY_VERIFY(!rig.System()->Connection()->started);
        QCOMPARE(rig.Record().states.last(), 0);
        // No attempt is made on the second server.
        QCOMPARE(rig.Server(1)->AcceptedCount(), 0);
        QTRY_COMPARE(rig.Session(0)->ReceivedFrames(QStringLiteral("logout")).size(), 1);
        const QString log = VelmarTest::LogText();
        QVERIFY(log.contains(QStringLiteral("弹幕服务器返回错误，1，账号被封")));
        QVERIFY(log.contains(QStringLiteral("弹幕系统不再自动重连")));
        // Sending while stopped goes nowhere.
        const int received = rig.Session(0)->ReceivedBytes().size();
        VelmarDanmuAPI::Danmu_SendChatMessage(QStringLiteral("nobody hears"));
        // The stopped client closes its socket; whatever it wrote before the close arrives first.
        QTRY_VERIFY(!rig.Session(0)->IsOpen());
        QVERIFY(rig.Session(0)->ChatLines().isEmpty());
        // An unchanged byte count means nothing at all was written after the stop, not even part
        // of a frame.
        QCOMPARE(rig.Session(0)->ReceivedBytes().size(), received);
        QCOMPARE(rig.Server(0)->AcceptedCount(), 1);
    }

    void errorCodeZeroDoesNothing()
    {
        Rig rig(2);
        QVERIFY(rig.StartAndLogin(0));
        rig.Session(0)->SendError(0, QStringLiteral("fine"));
        rig.Session(0)->SendJson(Marker());
        QTRY_COMPARE(rig.Record().ChatContents(), QStringList{"end"});
        // An error with code 0 is still passed on as an error message. It only causes no handling,
        // no log line and no restart.
        QCOMPARE(rig.Record().errors.size(), 1);
        QVERIFY(rig.System()->Connection()->started);
        QCOMPARE(rig.Server(1)->AcceptedCount(), 0);
        QVERIFY(!VelmarTest::LogText().contains("HandleErrorMsg"));
    }

    void sendingBeforeStartCreatesNothing()
    {
        Rig rig(1);
        VelmarDanmuAPI::Danmu_SendChatMessage(QStringLiteral("too early"));
        // Sending before Start must not create a connection as a side effect. The status stays 0.
        QVERIFY(rig.System()->Connection() == nullptr);
        QCOMPARE(rig.System()->GetStatus(), 0);
        QCOMPARE(rig.Server(0)->AcceptedCount(), 0);
    }

    void stopLogsOutAndKeepsTheStoredState()
    {
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        rig.System()->Stop();
        QCOMPARE(rig.Record().states.last(), 0);
        // Stop signals 0, yet GetStatus still returns the last stored status, 3.
        QCOMPARE(rig.System()->GetStatus(), 3);
        QTRY_COMPARE(rig.Session(0)->ReceivedFrames(QStringLiteral("logout")).size(), 1);
        // logout is not in the code table, so its frame header carries 0xCCBB, the code GetCode
        // gives every absent name.
        QCOMPARE(rig.Session(0)->ReceivedFrames(QStringLiteral("logout")).first().head.code, quint16(0xCCBB));
        QTRY_VERIFY(!rig.Session(0)->IsOpen());

        rig.System()->Stop();  // already stopped: nothing more
        // A second Stop on a stopped chat must not signal 0 again.
        QCOMPARE(rig.Record().states.count(0), 1);
    }

    // A peer that reset the connection makes the logout write of Stop() fail inside Close; that
    // late error belongs to a connection already closed and must not start the chat again.
    void lateSocketErrorOfAClosedConnectionIsIgnored()
    {
        Rig rig(2);
        QVERIFY(rig.StartAndLogin(0));
        QSignalSpy opened(rig.Server(1), &ChatSimServer::SessionOpened);
        // The simulated peer resets the connection, so the logout write inside Stop fails.
        rig.Session(0)->Reset();
        rig.System()->Stop();
        QCOMPARE(rig.Record().states.last(), 0);
        // A queued error handler runs at the next turn of the event loop; a restart would reach
        // the second server well within this wait.
        QVERIFY(!opened.wait(1500));
        // The chat stays stopped, and server 0 saw no second connection either.
        QVERIFY(!rig.System()->Connection()->started);
        QCOMPARE(rig.Server(0)->AcceptedCount(), 1);
    }

    void releaseLogsOutThroughTheDyingInstance()
    {
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        // Release destroys the singleton. The logout must still go out during its teardown.
        Singleton<VelmarDanmuSystem>::Release();
        // After Release, a non-creating lookup finds nothing.
        QVERIFY(Singleton<VelmarDanmuSystem>::Instance(false) == nullptr);
        QTRY_COMPARE(rig.Session(0)->ReceivedFrames(QStringLiteral("logout")).size(), 1);
    }

    // The restart delay runs on a timer: ReStart returns with the chat closed, and the next server
    // is reached no sooner than the delay.
    void restartWaitsTheRestartDelayWithoutBlocking()
    {
        Rig rig(2);
        QVERIFY(rig.StartAndLogin(0));
        QElapsedTimer clock;
        clock.start();
        rig.System()->ReStart();
        // Checked right after ReStart returns: the connection is already closed and server 1 has
        // seen nothing, so ReStart did not wait out the delay itself.
        QVERIFY(!rig.System()->Connection()->started);
        QCOMPARE(rig.Server(1)->AcceptedCount(), 0);
        QVERIFY(rig.WaitLoggedIn(1));
        // The login on server 1 came no sooner than kRestartDelayMs after ReStart was called.
        QVERIFY(clock.elapsed() >= VelmarDanmuSystem::kRestartDelayMs);
    }

    void stopCancelsAPendingRestart()
    {
        Rig rig(2);
        QVERIFY(rig.StartAndLogin(0));
        QSignalSpy opened(rig.Server(1), &ChatSimServer::SessionOpened);
        rig.System()->ReStart();
        rig.System()->Stop();
        // Four times the delay gives a cancelled restart ample time to show up if the timer had
        // survived Stop.
        QVERIFY(!opened.wait(VelmarDanmuSystem::kRestartDelayMs * 4));
        QVERIFY(!rig.System()->Connection()->started);
    }

    // The expected values follow one pattern. Restarts within the first pass over the server list
    // wait 200 ms, with no jitter. After that each further failure doubles the delay, the result
    // is capped at 30000, and a jitter of j takes off j times a quarter. For example, 4 failures
    // with 3 servers gives 200·2² = 800, and jitter 0.5 gives 800 − 800·0.25·0.5 = 700. Likewise
    // 100 failures with jitter 0.998 gives 30000 − 30000·0.25·0.998 = 22515.
    void restartDelays_data()
    {
        QTest::addColumn<int>("failedRestarts");
        QTest::addColumn<int>("servers");
        QTest::addColumn<double>("jitter");
        QTest::addColumn<int>("delay");
        QTest::newRow("first restart") << 0 << 3 << 0.0 << 200;
        QTest::newRow("last server of the first pass") << 2 << 3 << 0.9 << 200;
        QTest::newRow("whole pass failed: doubles") << 3 << 3 << 0.0 << 400;
        QTest::newRow("and again") << 4 << 3 << 0.0 << 800;
        QTest::newRow("jitter takes up to a quarter off") << 4 << 3 << 0.5 << 700;
        QTest::newRow("capped at 30 s") << 20 << 3 << 0.0 << 30000;
        QTest::newRow("far past the cap stays capped") << 100000 << 3 << 0.0 << 30000;
        QTest::newRow("capped, with jitter") << 100 << 3 << 0.998 << 22515;
        QTest::newRow("one server: backs off after its first failure") << 1 << 1 << 0.0 << 400;
        // An empty server list counts as one server, so 0 failures still gives 200.
        QTest::newRow("no list yet: as one server") << 0 << 0 << 0.0 << 200;
    }
    void restartDelays()
    {
        QFETCH(int, failedRestarts);
        QFETCH(int, servers);
        QFETCH(double, jitter);
        QFETCH(int, delay);
        QCOMPARE(VelmarDanmuSystem::RestartDelayMs(failedRestarts, servers, jitter), delay);
    }

    // With no server answering, a host keeps its thread: after one pass the restarts space out.
    void unreachableServersBackOff()
    {
        Rig rig(2);
        // Both servers refuse connections, so every attempt fails and the restarts go on.
        rig.Server(0)->SetRefusing(true);
        rig.Server(1)->SetRefusing(true);
        QElapsedTimer clock;
        clock.start();
        rig.System()->Start();
        // Attempts: 200, 200 (first pass), then about 400 and 800 ms apart.
        QTRY_VERIFY_WITH_TIMEOUT(rig.Record().states.count(1) >= 4, 10000);
        // The fourth attempt follows three delays: 200, 200 and at least 300, which is 400 less at
        // most a quarter for jitter.
        QVERIFY(clock.elapsed() >= 200 + 200 + 300);
        // Stopping here keeps the retry timer from outliving the test.
        rig.System()->Stop();
    }

    // The publisher state ("live 1" / "live 0") must reach the platform even when the chat is away
    // at the moment it is sent: it waits for the next login and goes out right after it.
    void publisherStateWaitsForTheChat_data()
    {
        QTest::addColumn<QString>("away");
        QTest::newRow("restart under way") << "restart";
        QTest::newRow("connection dropped by the server") << "drop";
        QTest::newRow("connected, login not answered yet") << "login unanswered";
    }
    void publisherStateWaitsForTheChat()
    {
        QFETCH(QString, away);
        Rig rig(2);
        QVERIFY(rig.StartAndLogin(0));
        // The number of sessions each server has seen so far. Server 0 already has one from
        // StartAndLogin.
        int sessions[2] = {1, 0};
        int server = 0;
        // Two rounds, state 1 and then state 0. The first round ends on server 1 and the second
        // back on server 0.
        for (int state : {1, 0}) {
            const int next = 1 - server; // each restart moves to the other server
            if (away == QLatin1String("restart")) {
                rig.System()->ReStart();
            } else if (away == QLatin1String("drop")) {
                rig.Session(server)->Drop();
                QTRY_COMPARE(rig.Record().states.last(), 0);
            } else {
                // The next server accepts the connection and the login request but leaves the
                // login unanswered.
                rig.Server(next)->LoginPolicy().answer = false;
                rig.System()->ReStart();
                // Waits until the new connection exists and has sent its login, so the chat is
                // connected but not logged in when the state is sent.
                QTRY_VERIFY(rig.Server(next)->AcceptedCount() > sessions[next]
                            && !rig.Session(next)->LoginRequest().isEmpty());
            }
            VelmarDanmuAPI::Danmu_SendPublisherState(5001, 12, QStringLiteral("v-9"), state);
            if (away == QLatin1String("login unanswered")) {
                // A chat line sent after the state arrives (lines go out while connected), and the
                // state has not come before it: it waits for the login's answer.
                VelmarDanmuAPI::Danmu_SendChatMessage(QStringLiteral("after the state"));
                QTRY_COMPARE(rig.Session(next)->ChatLines(), QStringList{"after the state"});
                QVERIFY(rig.Session(next)->ReceivedFrames(QStringLiteral("authorReq")).isEmpty());
                rig.Server(next)->LoginPolicy().answer = true;
                // Once the server answers the login again, the login response is sent by hand on
                // the waiting session.
                rig.Session(next)->SendJson(M::LoginResp(0, QStringLiteral("streamer"), QStringLiteral("ok")));
            }
            // Waits for the login of this round's session on that server, which is the count kept
            // in sessions.
            QVERIFY(rig.WaitLoggedIn(next, ++sessions[next]));
            // Exactly one state frame arrives, carrying this round's state.
            QTRY_COMPARE(StatesReceived(rig.Session(next)), QList<int>{state});
            // After the login on that connection.
            const QList<ChatSimFrame>& frames = rig.Session(next)->ReceivedFrames();
            // The first frame on that session is the login request, so the state went out after
            // it.
            QCOMPARE(frames.first().Cmdid(), QStringLiteral("loginreq"));
            server = next;
        }
    }

    // What waits goes out in the order it was sent; only the newest kMaxPendingStates wait.
    void waitingStatesKeepTheirOrderAndBound()
    {
        Rig rig(2);
        QVERIFY(rig.StartAndLogin(0));
        rig.System()->ReStart();
        // Three more states are sent than can wait, so the three oldest must be dropped.
        const int sent = VelmarDanmuSystem::kMaxPendingStates + 3;
        QStringList expected;
        for (int i = 0; i < sent; ++i) {
            // Each state has its own video id, so the received order can be checked. The state
            // itself alternates between 0 and 1.
            VelmarDanmuAPI::Danmu_SendPublisherState(5001, 12, QStringLiteral("v-%1").arg(i), i % 2);
            if (i >= sent - VelmarDanmuSystem::kMaxPendingStates)
                expected << QStringLiteral("v-%1").arg(i);
        }
        // The restart lands on server 1.
        QVERIFY(rig.WaitLoggedIn(1));
        QTRY_COMPARE(VideosReceived(rig.Session(1)), expected);
        QCOMPARE(VelmarTest::LogText().count(QStringLiteral("VelmarDanmuSystem::DanmuSend")), 1);
        // Sent once: the next restart has nothing left to send.
        rig.System()->ReStart();
        // The next restart goes back to server 0, this time as its second session.
        QVERIFY(rig.WaitLoggedIn(0, 2));
        VelmarDanmuAPI::Danmu_SendChatMessage(QStringLiteral("marker"));
        QTRY_COMPARE(rig.Session(0)->ChatLines(), QStringList{"marker"});
        // No state frame on the new session, so the queue was emptied once it was sent.
        QVERIFY(rig.Session(0)->ReceivedFrames(QStringLiteral("authorReq")).isEmpty());
    }

    // What is stale by the time the chat is back is not sent late: chat lines, bans, stream
    // reports. And a chat stopped on purpose (signing out) forgets the states that waited.
    void notKeptForLater_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("chat line, ban and report while away") << "stale kinds";
        QTest::newRow("state, then the chat stopped and started again") << "stopped";
    }
    void notKeptForLater()
    {
        QFETCH(QString, what);
        Rig rig(2);
        QVERIFY(rig.StartAndLogin(0));
        rig.System()->ReStart();
        // In the first case the chat line, the ban and the report are all sent while the restart
        // is under way.
        if (what == QLatin1String("stale kinds")) {
            VelmarDanmuAPI::Danmu_SendChatMessage(QStringLiteral("stale"));
            VelmarDanmuAPI::Danmu_BlockUser(QStringLiteral("viewer"), 42, 1, QStringLiteral("reason"));
            VelmarDanmuAPI::Danmu_PublisherReport(0, 1000, 1280, 720, 2500, 30, 0, 30);
        } else {
            VelmarDanmuAPI::Danmu_SendPublisherState(5001, 12, QStringLiteral("v-9"), 1);
            // Stop followed by Start must discard the state that was waiting.
            rig.System()->Stop();
            rig.System()->Start();
        }
        QVERIFY(rig.WaitLoggedIn(1));
        VelmarDanmuAPI::Danmu_SendChatMessage(QStringLiteral("marker"));
        QTRY_COMPARE(rig.Session(1)->ChatLines(), QStringList{"marker"});
        QStringList kinds;
        for (const ChatSimFrame& frame : rig.Session(1)->ReceivedFrames())
            if (!frame.IsHeartbeat())
                kinds << frame.Cmdid();
        // Apart from heartbeats, the new session only sees the login and the marker.
        QCOMPARE(kinds, (QStringList{"loginreq", "chatmessage"}));
    }

    void needUpdateSettingIsRelayed()
    {
        Rig rig(1);
        QSignalSpy spy(rig.System(), &VelmarDanmuSystem::UI_UpdateSetting);
        rig.System()->NeedUpdateSetting();
        // The spy is read without waiting, so the relay to UI_UpdateSetting happens within the
        // call.
        QCOMPARE(spy.count(), 1);
    }

    void signalIndicesAreStable()
    {
        const QMetaObject& meta = VelmarDanmuSystem::staticMetaObject;
        const QStringList expected{
            "ReceiveChatMessage(Danmu_ChatMessage&)", "ReceiveGiftMessage(Danmu_GiftMessage&)",
            "ReceiveToolMessage(Danmu_ToolMessage&)", "ReceiveUserCountMessage(Danmu_UserCountMessage&)",
            "ReceiveFansLevelMessage(Danmu_FansLevelMessage&)", "ReceiveFireworksMessage(Danmu_FireworksMessage&)",
            "ReceiveRoomGuardMessage(Danmu_RoomGuardMessage&)", "ReceiveLiveStatusMessage(Danmu_LiveStatusMessage&)",
            "ReceiveGagMessage(Danmu_GagMessage&)", "ReceiveErrorMessage(Danmu_ErrorMessage&)",
            "ReceiveLoginRespMessage(Danmu_LoginRespMessage&)",
            "ReceiveDispatchPublishMessage(Dispatch_PublishActMessage&)", "ReceiveOtherMessage(QJsonObject)",
            "UI_UpdateSetting()", "StatusChange(int)", "ConnectSendJson(int,ushort,QJsonObject)",
            "DanmuSend(int,QJsonObject)", "NeedUpdateSetting()"};
        // The class's own methods are numbered from methodOffset() in declaration order. Adding or
        // moving one shifts every later index, and this loop catches that.
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(QString::fromLatin1(meta.method(meta.methodOffset() + i).methodSignature()), expected.at(i));
    }
};

QTEST_GUILESS_MAIN(TestVelmarDanmuSystem)
#include "tst_velmardanmusystem.moc"
