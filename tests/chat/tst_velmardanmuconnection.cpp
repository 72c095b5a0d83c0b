// The chat connection against simulated servers over loopback TCP: framing of what arrives, the
// bytes that go out, and the moves to the next server.
#include "ChatSettings.h"
#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "ChatTestSupport.h"
#include "TestEnvironment.h"
#include "DanmuFrameCodec.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuAPI.h"
#include "VelmarDanmuConnection.h"
#include "VelmarDanmuSystem.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QtTest>

using ChatTest::Rig;
namespace M = ChatSimMessages;
namespace F = ChatSimFrames;

namespace {

// Each value is truncated to one char and appended in order, so a frame header can be written out
// byte by byte, as in the heartbeat and probe expectations.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Every line comes from sender 5 with the same name, so the tests compare only the content text.
QJsonObject Line(const QString& content)
{
    return M::ChatLine(5, QStringLiteral("观众"), content);
}

// Numbered("early ", 1, 5) gives "early 1" through "early 5"; a count of 0 gives an empty list.
QStringList Numbered(const QString& prefix, int from, int count)
{
    QStringList out;
    for (int i = from; i < from + count; ++i)
        out.append(prefix + QString::number(i));
    return out;
}

// The order of the contents is kept, so the same list can serve as the expected ChatContents.
QList<QJsonObject> Lines(const QStringList& contents)
{
    QList<QJsonObject> out;
    for (const QString& c : contents)
        out.append(Line(c));
    return out;
}

} // namespace

class TestVelmarDanmuConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VelmarTest::UsePrivateEnvironment(); }
    // Runs before each test: the settings are cleared and the chat state is reset, so servers,
    // records or counters from the previous test do not carry into this one.
    void init()
    {
        ChatTest::ClearSettings();
        ChatTest::ResetChatState();
    }
    // The reset is repeated after each test, so the last test also leaves nothing behind.
    void cleanup() { ChatTest::ResetChatState(); }

    void heartbeatGoesOutEveryInterval()
    {
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        VelmarDanmuConnection* connection = rig.System()->Connection();
        // The default interval is 30000 ms, and no heartbeat has gone out yet right after login.
        QCOMPARE(connection->HeartbeatInterval(), 30000);
        QCOMPARE(rig.Session(0)->HeartbeatCount(), 0);

        // The interval is cut to 150 ms so that four heartbeats arrive well inside the 10 s wait.
        // The clock starts before the change, so every recorded time is measured from it.
        const int interval = 150;
        QElapsedTimer clock;
        clock.start();
        connection->SetHeartbeatInterval(interval);
        QList<qint64> times;
        connect(rig.Session(0), &ChatSimSession::HeartbeatReceived, this, [&] { times.append(clock.elapsed()); });
        QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 4, 10000);

        // A heartbeat is a bare 12-byte header with the little-endian fields shown and no payload.
        const QByteArray heartbeat = Bytes({
            0x0A, 0x01,              // code 0x010A
            0x00, 0x00, 0x00, 0x00,  // raw_len 0
            0x00, 0x00, 0x00, 0x00,  // data_len 0
            0x59, 0x27,              // type 10073
        });
        // Every heartbeat frame must match byte for byte; other frames, such as the login, are
        // passed over by IsHeartbeat.
        const QList<ChatSimFrame> frames = rig.Session(0)->ReceivedFrames();
        int seen = 0;
        for (const ChatSimFrame& frame : frames) {
            if (frame.IsHeartbeat()) {
                QCOMPARE(frame.bytes, heartbeat);
                ++seen;
            }
        }
        QVERIFY(seen >= 4);
        // Timer-driven: at most one per interval (with slack for timer coarseness), and they keep coming.
        QVERIFY2(times.at(3) - times.at(0) >= 3 * interval * 8 / 10, qPrintable(QString::number(times.at(3) - times.at(0))));
    }

    void probeGoesOutWithItsHeader()
    {
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        // The probe carries a payload, unlike the heartbeat. data_len 22 is the length of
        // {"cmdid":"svrisokreq"}, and raw_len stays 0 for this uncompressed payload.
        VelmarDanmuAPI::Danmu_Svrisokreq();
        QTRY_COMPARE(rig.Session(0)->ReceivedFrames(QStringLiteral("svrisokreq")).size(), 1);
        const ChatSimFrame probe = rig.Session(0)->ReceivedFrames(QStringLiteral("svrisokreq")).first();
        QCOMPARE(probe.bytes, Bytes({
                                  0x01, 0x01,              // code 0x0101 (svrisokreq)
                                  0x00, 0x00, 0x00, 0x00,  // raw_len 0
                                  0x16, 0x00, 0x00, 0x00,  // data_len 22
                                  0xE8, 0x03,              // type 1000
                              }) + QByteArray(R"({"cmdid":"svrisokreq"})"));
    }

    void receivedFrames_data()
    {
        // stream is the bytes the server sends, pieces are the sizes of successive writes (empty
        // means a single write), and expected is the chat contents in order.
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<int>>("pieces");
        QTest::addColumn<QStringList>("expected");

        // a and b are plain frames, c is compressed, and abc holds their three contents in the
        // same order.
        const QByteArray a = F::Frame(Line(QStringLiteral("第一条 first")));
        const QByteArray b = F::Frame(Line(QStringLiteral("second 第二")));
        const QByteArray c = F::Frame(Line(QStringLiteral("third")), ChatSimEncoding::Compressed);
        const QStringList abc{QStringLiteral("第一条 first"), QStringLiteral("second 第二"), QStringLiteral("third")};

        // The first write ends 5 bytes into a's 12-byte header, so the header must be gathered
        // across reads before its lengths can be trusted.
        QTest::newRow("split inside the header") << a + b << QList<int>{5, 7} << QStringList(abc.mid(0, 2));
        // The first write ends 18 bytes into a's payload, and the second ends 10 bytes into b, so
        // one read completes a frame and also starts the next.
        QTest::newRow("split inside the payload") << a + b << QList<int>{30, a.size() - 30 + 10} << QStringList(abc.mid(0, 2));
        // These sizes add up to 34 bytes, so both the header and the payload arrive in pieces as
        // small as one byte.
        QTest::newRow("split into many small writes") << a << QList<int>{1, 1, 1, 2, 3, 5, 8, 13} << QStringList(abc.mid(0, 1));
        QTest::newRow("three frames merged in one write") << a + b + c << QList<int>{} << abc;
        QTest::newRow("compressed frame") << c << QList<int>{} << QStringList(abc.mid(2, 1));
        QTest::newRow("compressed frame split") << c << QList<int>{14, 10} << QStringList(abc.mid(2, 1));
        // An empty type-10000 frame between two lines produces no chat entry and does not break
        // the framing of b.
        QTest::newRow("empty payload between two lines")
            << a + DanmuFrameCodec::Encode(10000, 0, QByteArray()) + b << QList<int>{} << QStringList(abc.mid(0, 2));
        // A "{}" payload is valid JSON but has no message in it, so it also adds nothing.
        QTest::newRow("payload {} between two lines") << a + F::RawPayloadFrame("{}") + b << QList<int>{}
                                                      << QStringList(abc.mid(0, 2));
        // The single write ends 20 bytes into c, so a and b are complete in the first read and c
        // only completes with the rest.
        QTest::newRow("last frame completes a merged write")
            << a + b + c << QList<int>{a.size() + b.size() + 20} << abc;
    }

    void receivedFrames()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<int>, pieces);
        QFETCH(QStringList, expected);

        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        // With no pieces, the whole stream goes out in one SendRaw; otherwise SendSplit cuts it at
        // the given sizes.
        if (pieces.isEmpty())
            rig.Session(0)->SendRaw(stream);
        else
            rig.Session(0)->SendSplit(stream, pieces, 40);
        QTRY_COMPARE(rig.Record().ChatContents(), expected);
        // A single accepted connection shows that no split or merge in these rows makes the
        // connection reconnect.
        QCOMPARE(rig.Server(0)->AcceptedCount(), 1);
        // The shared packet list is empty once the lines have been delivered.
        QVERIFY(VelmarBaseDataCenter::danmu_packets_.isEmpty());
    }

    void mergedFramesAreAnnouncedOnce()
    {
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        // Three frames in one write raise MsgReady once, so the signal follows each read, not each
        // frame.
        QSignalSpy ready(rig.System()->Connection(), &VelmarDanmuConnection::MsgReady);
        rig.Session(0)->SendMerged(Lines({"x", "y", "z"}));
        QTRY_COMPARE(rig.Record().ChatContents(), (QStringList{"x", "y", "z"}));
        QCOMPARE(ready.count(), 1);
    }

    void bareHeaderIsHandledWhenComplete()
    {
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        QSignalSpy ready(rig.System()->Connection(), &VelmarDanmuConnection::MsgReady);
        // The header declares data_len 0, so the frame needs no further bytes.
        rig.Session(0)->SendRaw(DanmuFrameCodec::Encode(10000, 0, QByteArray()));
        // Nothing else follows: the 12 bytes alone make a whole frame (an empty object, not dispatched).
        QTRY_COMPARE(ready.count(), 1);
        QVERIFY(VelmarBaseDataCenter::danmu_packets_.isEmpty());
        // Only the login answer is recorded, which confirms that the empty object is not
        // dispatched.
        QCOMPARE(rig.Record().kinds, QStringList{"loginresp"});

        // A later line still arrives, so the bare header left no partial frame waiting in the
        // buffer.
        rig.Session(0)->SendJson(Line("after"));
        QTRY_COMPARE(rig.Record().ChatContents(), QStringList{"after"});
    }

    void undecodableCompressedFrameIsSkipped_data()
    {
        // Each row pairs a bad frame with the log text it must produce.
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("not a zlib stream") << F::BrokenCompressedFrame() << QStringLiteral("消息包无法解压");
        // The two length mismatches log differently: inflating short logs 解压失败, while inflating
        // long logs the same 无法解压 as a stream that is not zlib.
        QTest::newRow("inflates shorter than raw_len")
            << F::WrongLengthCompressedFrame(Line("lost"), 5) << QStringLiteral("消息包解压失败");
        QTest::newRow("inflates longer than raw_len")
            << F::WrongLengthCompressedFrame(Line("lost"), -5) << QStringLiteral("消息包无法解压");
    }

    void undecodableCompressedFrameIsSkipped()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, logLine);
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        // The bad frame sits between two good ones in a single write, and the good lines on both
        // sides of it must still be delivered.
        rig.Session(0)->SendRaw(F::Frame(Line("before")) + bad + F::Frame(Line("after")));
        QTRY_COMPARE(rig.Record().ChatContents(), (QStringList{"before", "after"}));
        // The stream goes on from the same socket, and the next read is not stuck behind the bad frame.
        rig.Session(0)->SendJson(Line("later"));
        QTRY_COMPARE(rig.Record().ChatContents(), (QStringList{"before", "after", "later"}));
        QCOMPARE(rig.Server(0)->AcceptedCount(), 1);
        // The log line is prefixed by the method name that reports it.
        QVERIFY(VelmarTest::LogText().contains("VelmarDanmuConnection::HandleReceive " + logLine));
    }

    void twentyUndecodablePayloadsRestart()
    {
        Rig rig(2);
        QVERIFY(rig.StartAndLogin(0));
        QByteArray garbage;
        // Nineteen frames alternate between non-UTF-8 bytes (even i) and truncated JSON (odd i),
        // and each one counts as a parse failure.
        for (int i = 0; i < 19; ++i)
            garbage += F::RawPayloadFrame(i % 2 ? QByteArray("{\"cmdid\":") : QByteArray("\xff\xfe garbage"));
        rig.Session(0)->SendRaw(garbage + F::Frame(Line("still here")));
        QTRY_COMPARE(rig.Record().ChatContents(), QStringList{"still here"});
        // Nineteen failures are counted without a reconnect, and server 1 has not been contacted.
        QCOMPARE(rig.System()->Connection()->parse_fail_count, 19);
        QCOMPARE(rig.Server(1)->AcceptedCount(), 0);

        // The twentieth failure reaches the threshold and moves the connection to server 1, so the
        // restart happens at 20 failures and not after them.
        rig.Session(0)->SendRaw(F::RawPayloadFrame("not json either"));
        QVERIFY(rig.WaitLoggedIn(1));
        // The count still reads 20 after the new login.
        QCOMPARE(rig.System()->Connection()->parse_fail_count, 20);
        QVERIFY(VelmarTest::LogText().contains(QStringLiteral("弹幕消息包解析失败超过20次，自动重连")));
        rig.Session(1)->SendJson(Line("on the next server"));
        QTRY_COMPARE(rig.Record().ChatContents(), (QStringList{"still here", "on the next server"}));
    }

    void startWalksTheServerList()
    {
        Rig rig(3);
        QVERIFY(rig.StartAndLogin(0));
        // Each Start while logged in moves on to the next server: 0, then 1, then 2, then back to
        // 0.
        rig.System()->Start();
        QVERIFY(rig.WaitLoggedIn(1));
        rig.System()->Start();
        QVERIFY(rig.WaitLoggedIn(2));
        rig.System()->Start();
        QVERIFY(rig.WaitLoggedIn(0, 2));
        QCOMPARE(rig.Server(1)->AcceptedCount(), 1);
        QCOMPARE(rig.Server(2)->AcceptedCount(), 1);
        // server_index keeps counting past the length of the list (4 after four connections over
        // three servers), while the server chosen wraps back to 0.
        QCOMPARE(rig.System()->Connection()->server_index, 4);
        // A Start while connected drops the socket without a logout and without the closed state.
        QVERIFY(rig.Server(0)->Sessions().first()->ReceivedFrames(QStringLiteral("logout")).isEmpty());
        // Each of the four connections gives exactly the states 1, 2, 3.
        QCOMPARE(rig.Record().states, (QList<int>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
    }

    void socketErrorsMoveToTheNextServer_data()
    {
        QTest::addColumn<bool>("refuseFirst");
        QTest::newRow("connection refused") << true;
        QTest::newRow("connection dropped by the server") << false;
    }

    void socketErrorsMoveToTheNextServer()
    {
        QFETCH(bool, refuseFirst);
        Rig rig(2);
        // A refusing server fails at connect time, while the other row logs in first and then has
        // the server drop the socket.
        if (refuseFirst) {
            rig.Server(0)->SetRefusing(true);
            rig.System()->Start();
        } else {
            QVERIFY(rig.StartAndLogin(0));
            rig.Session(0)->Drop();
        }
        QVERIFY(rig.WaitLoggedIn(1));
        // Both paths log the same socket error text, with the method name spelled as it is in the
        // code.
        QVERIFY(VelmarTest::LogText().contains(QStringLiteral("VelmarDanmuConnection::HandleScoketError 弹幕Socket错误")));
        rig.Session(1)->SendJson(Line("hello"));
        QTRY_COMPARE(rig.Record().ChatContents(), QStringList{"hello"});
    }

    void unknownFrameTypeIsNotSent()
    {
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        VelmarDanmuConnection* connection = rig.System()->Connection();
        // Both writes use type 10001, and one carries credentials; neither may reach the server or
        // appear in the log.
        connection->WriteSocket(10001, 0x0F06, QByteArray(R"({"cmdid":"chatmessage","content":"never"})"));
        connection->WriteSocket(10001, 0x0F0C, QByteArray(R"({"cmdid":"loginreq","sid":"secret-sid","ssid":"secret-sig"})"));
        // The marker is sent after the bad writes, so by the time it arrives they have had their
        // chance to go out, and the socket is shown to still work.
        VelmarDanmuAPI::Danmu_SendChatMessage(QStringLiteral("marker"));
        QTRY_COMPARE(rig.Session(0)->ChatLines(), QStringList{"marker"});
        for (const ChatSimFrame& frame : rig.Session(0)->ReceivedFrames())
            QVERIFY(frame.head.type != 10001);

        const QString log = VelmarTest::LogText();
        QVERIFY(log.contains(QStringLiteral("VelmarDanmuConnection::WriteSocket 类型错误，不能发送，type = 10001")));
        QVERIFY(!log.contains("secret-sid"));
        QVERIFY(!log.contains("secret-sig"));
    }

    void oversizeFrameRestartsOnTheNextServer_data()
    {
        QTest::addColumn<quint32>("dataLen");
        QTest::addColumn<quint32>("rawLen");
        // The first two rows put data_len one past kMaxPayloadSize and near the top of the 32-bit
        // range; the third keeps data_len small but puts raw_len over the limit.
        QTest::newRow("data_len past the limit") << DanmuFrameCodec::kMaxPayloadSize + 1 << 0u;
        QTest::newRow("data_len near 4 GiB") << 0xFFFFFFF0u << 0u;
        QTest::newRow("raw_len past the limit") << 8u << DanmuFrameCodec::kMaxPayloadSize + 1;
    }

    void oversizeFrameRestartsOnTheNextServer()
    {
        QFETCH(quint32, dataLen);
        QFETCH(quint32, rawLen);
        Rig rig(2);
        QVERIFY(rig.StartAndLogin(0));
        // A good frame comes first, then the bad header, then 64 filler bytes that must not be
        // read as a payload.
        rig.Session(0)->SendRaw(F::Frame(Line("before")) + F::HeaderOnly(dataLen, rawLen) + QByteArray(64, 'x'));
        QVERIFY(rig.WaitLoggedIn(1));
        // Each oversize header logs this text and moves the connection to server 1.
        QVERIFY(VelmarTest::LogText().contains(QStringLiteral("弹幕消息包长度超出上限")));
        rig.Session(1)->SendJson(Line("after"));
        // "before" was queued by the broken read and goes out with the next one.
        QTRY_COMPARE(rig.Record().ChatContents(), (QStringList{"before", "after"}));
    }

    void serverKilledMidStreamAndBack()
    {
        Rig rig(2);
        QVERIFY(rig.StartAndLogin(0));
        const QStringList early = Numbered(QStringLiteral("early "), 1, 5);
        rig.Session(0)->SendMerged(Lines(early));
        QTRY_COMPARE(rig.Record().ChatContents(), early);

        // Half a frame, then the server dies.
        rig.Session(0)->SendRaw(F::Frame(Line("cut off")).left(30));
        rig.Server(0)->Kill();
        QVERIFY(rig.WaitLoggedIn(1));
        const QStringList onB = Numbered(QStringLiteral("B 弹幕 "), 1, 50);
        // Server B sends 20 lines merged in one plain write, 10 merged in one compressed write,
        // and 20 framed separately and cut at 100, 333 and 7 bytes.
        rig.Session(1)->SendMerged(Lines(onB.mid(0, 20)));
        rig.Session(1)->SendMerged(Lines(onB.mid(20, 10)), ChatSimEncoding::Compressed);
        rig.Session(1)->SendSplit(F::Frames(Lines(onB.mid(30, 20))), {100, 333, 7}, 20);
        QTRY_COMPARE(rig.Record().ChatContents(), early + onB);

        // The first server comes back on its port; the second dies: the walk wraps to the first.
        QVERIFY(rig.Server(0)->Listen());
        rig.Server(1)->Kill();
        QVERIFY(rig.WaitLoggedIn(0, 2));
        // The login after the return to the first server still carries uid 1001.
        QCOMPARE(rig.Session(0)->LoginRequest().value("uid").toInt(), 1001);
        const QStringList onA = Numbered(QStringLiteral("A again "), 1, 20);
        rig.Session(0)->SendMerged(Lines(onA));
        QTRY_COMPARE(rig.Record().ChatContents(), early + onB + onA);
        // Three logins are recorded: the first server, the second, and the first again.
        QCOMPARE(rig.Record().logins.size(), 3);
    }

    void loginStates()
    {
        Rig rig(1);
        // The status is 0 before Start; after login the states run 1, 2, 3, and the connection is
        // left at state 3 with started set.
        QCOMPARE(rig.System()->GetStatus(), 0);
        QVERIFY(rig.StartAndLogin());
        QCOMPARE(rig.Record().states, (QList<int>{1, 2, 3}));
        QCOMPARE(rig.System()->Connection()->curr_state, 3);
        QVERIFY(rig.System()->Connection()->started);
    }

    // A refused login is logged with the server's words and tried again on the chat system's
    // back-off (the first pass over the list waits 200 ms), never taken for a login.
    void refusedLoginIsTriedAgain()
    {
        Rig rig(1);
        // The server answers every login with result 7 and the message below.
        rig.Server(0)->LoginPolicy().forced_result = 7;
        rig.Server(0)->LoginPolicy().forced_msg = QStringLiteral("房间已关闭");
        rig.System()->Start();
        QTRY_COMPARE(rig.Record().logins.size(), 1);
        // Only the first two states appear before the refusal.
        QCOMPARE(rig.Record().states.mid(0, 2), (QList<int>{1, 2}));
        QVERIFY(VelmarTest::LogText().contains(
            QStringLiteral("VelmarDanmuConnection::HandleLoginResp 弹幕登录返回错误：结果id: 7 房间已关闭")));
        // Within 10 s a second attempt logs in again over a new accepted connection, while state 3
        // never appears.
        QTRY_VERIFY_WITH_TIMEOUT(rig.Record().logins.size() >= 2, 10000);
        QVERIFY(rig.Server(0)->AcceptedCount() >= 2);
        QVERIFY(!rig.Record().states.contains(3));
        QVERIFY(rig.System()->GetStatus() != 3);
    }

    void emptyServerListConnectsNowhere()
    {
        Rig rig(1);
        // The list set up by the rig is cleared before Start, so Start sets nothing going: started
        // stays false, no state is recorded and server_index stays 0.
        VelmarBaseDataCenter::danmu_servers_ = QJsonArray();
        rig.System()->Start();
        QVERIFY(!rig.System()->Connection()->started);
        QVERIFY(rig.Record().states.isEmpty());
        QCOMPARE(rig.System()->Connection()->server_index, 0);
    }
};

QTEST_GUILESS_MAIN(TestVelmarDanmuConnection)
#include "tst_velmardanmuconnection.moc"
