// The send functions: the frames they put on the wire, and the signed login.
#include "ChatSettings.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "ChatTestSupport.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuAPI.h"
#include "VelmarDanmuSystem.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QtTest>

#include <functional>

using ChatTest::Rig;
using DC = VelmarBaseDataCenter;

// Registering std::function<void()> as a metatype lets it be a QTest data column, so each row
// carries the send call it checks.
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// An unparsable text gives an empty object, since QJsonDocument::fromJson returns a null document
// on error.
QJsonObject Json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

/// The signature computed here independently: Base64 of the hex MD5 of the signed text.
QString Signature(const QString& text)
{
    // The 16-byte MD5 becomes 32 hex characters, and Base64 of those 32 ASCII bytes is 44
    // characters: 11 groups of 4, the last padded. That is why the signature test expects an ssid
    // of size 44.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toBase64());
}

} // namespace

class TestVelmarDanmuAPI : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VelmarTest::UsePrivateEnvironment(); }
    void init()
    {
        ChatTest::ClearSettings();
        ChatTest::ResetChatState();
    }
    // State is reset after each test as well as before, so sessions a rig left behind do not carry
    // over.
    void cleanup() { ChatTest::ResetChatState(); }

    void frames_data()
    {
        // Columns: the send call to run, the cmdid that picks the frame out at the simulated
        // session, and the expected header code and type. The last is the exact JSON object.
        QTest::addColumn<std::function<void()>>("send");
        QTest::addColumn<QString>("cmdid");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("type");
        QTest::addColumn<QJsonObject>("json");

        QTest::newRow("chat line") << std::function<void()>([] { VelmarDanmuAPI::Danmu_SendChatMessage("大家好 hi"); })
                                   << "chatmessage" << 0x0F06 << 10000
                                   << Json(R"({"cmdid":"chatmessage","content":"大家好 hi","showmedal":1,
                                              "speakinroom":0,"toid":0,"usexuanzi":0})");
        QTest::newRow("block user")
            << std::function<void()>([] { VelmarDanmuAPI::Danmu_BlockUser("捣乱的人", 777, 1, "刷屏"); })
            << "blockuser" << 0x0F1C << 10000
            << Json(R"({"cmdid":"blockuser","action":1,"ip":"203.0.113.9","msg":"刷屏","name":"捣乱的人",
                       "type":1,"uid":777})");
        QTest::newRow("logout") << std::function<void()>([] { VelmarDanmuAPI::Danmu_LoginOut(); }) << "logout"
                                << 0xCCBB << 10000 << Json(R"({"cmdid":"logout"})");
        // roomid is not an argument here: it comes from DC::room_id_, set to 5001 in frames().
        QTest::newRow("audience count")
            << std::function<void()>([] { VelmarDanmuAPI::Danmu_GetDefaultPeopleNum(); }) << "getdefaultuc" << 0xCCBB
            << 1000 << Json(R"({"cmdid":"getdefaultuc","vod":0,"roomid":5001})");
        QTest::newRow("probe") << std::function<void()>([] { VelmarDanmuAPI::Danmu_Svrisokreq(); }) << "svrisokreq"
                               << 0x0101 << 1000 << Json(R"({"cmdid":"svrisokreq"})");
        QTest::newRow("stream state")
            << std::function<void()>([] { VelmarDanmuAPI::Danmu_SendPublisherState(5001, 12, "v-9", 1); })
            << "authorReq" << 0x0F41 << 10000
            << Json(R"({"cmdid":"authorReq","data":{"cmdid":"PublisherPushState","roomId":5001,"gameId":12,
                       "videoId":"v-9","state":1}})");
        // The eight arguments fill lostFrameNum, totalFrameLength, rpWid, rpHei, bitRate, rate,
        // publisher and frame, in that order. The room, game, video, cdn, address and device
        // fields come from the statics set in frames().
        QTest::newRow("stream report")
            << std::function<void()>([] { VelmarDanmuAPI::Danmu_PublisherReport(3, 4000, 1280, 720, 2500, 30, 99, 60); })
            << "PublisherReport" << 0x0011 << 10031
            << Json(R"({"cmdid":"PublisherReport","uId":1001,"gId":2002,"roomId":5001,"gameId":12,"videoId":"v-9",
                       "cdnKey":4,"cdnIp":3232235777,"cdnIpStr":"192.168.1.1","rate":30,"bitRate":2500,"frame":60,
                       "rpWid":1280,"rpHei":720,"lostFrameNum":3,"totalFrameLength":4000,"version":0,"netEnv":0,
                       "deviceInfo":"TestOS 1","publisher":1})");
    }

    void frames()
    {
        QFETCH(std::function<void()>, send);
        QFETCH(QString, cmdid);
        QFETCH(int, code);
        QFETCH(int, type);
        QFETCH(QJsonObject, json);

        // The statics are set before login so every send function reads these values. 3232235777
        // must reach the frame whole as cdnIp.
        Rig rig(1);
        DC::room_id_ = 5001;
        DC::login_ip_ = QStringLiteral("203.0.113.9");
        DC::room_classify_id_ = 12;
        DC::stream_id_ = QStringLiteral("v-9");
        DC::cdn_ = 4;
        DC::stream_server_address_uint_ = 3232235777u;  // above INT_MAX: sent as a 64-bit number
        DC::stream_server_address_ = QStringLiteral("192.168.1.1");
        DC::os_version_ = QStringLiteral("TestOS 1");
        QVERIFY(rig.StartAndLogin());

        send();
        // Sending goes through the socket to the simulated server, so QTRY_COMPARE spins the event
        // loop until exactly one matching frame has arrived.
        QTRY_COMPARE(rig.Session(0)->ReceivedFrames(cmdid).size(), 1);
        const ChatSimFrame frame = rig.Session(0)->ReceivedFrames(cmdid).first();
        QCOMPARE(int(frame.head.code), code);
        QCOMPARE(int(frame.head.type), type);
        // raw_len 0 marks each of these frames as sent uncompressed.
        QCOMPARE(frame.head.raw_len, 0u);
        QCOMPARE(frame.json, json);
        // Compact JSON, nothing else after the header.
        QCOMPARE(frame.bytes.mid(12), QJsonDocument(json).toJson(QJsonDocument::Compact));
    }

    void blockedUserIsAnnounced()
    {
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        VelmarDanmuAPI::Danmu_BlockUser(QStringLiteral("捣乱的人"), 777, 1, QStringLiteral("刷屏"));
        // The simulated server records the block as a gag, and its uid, name, action and message
        // must match the call's arguments.
        QTRY_COMPARE(rig.Record().gags.size(), 1);
        QCOMPARE(rig.Record().gags.first().blockuid, 777);
        QCOMPARE(rig.Record().gags.first().blockname, QStringLiteral("捣乱的人"));
        QCOMPARE(rig.Record().gags.first().action, 1);
        QCOMPARE(rig.Record().gags.first().msg, QStringLiteral("刷屏"));
    }

    void login()
    {
        // The extra arguments set the uid, gid and timestamp the login is signed with.
        Rig rig(1, 1001, 2002, 1700000000);
        DC::room_id_ = 5001;
        QVERIFY(rig.StartAndLogin());
        const QJsonObject first = rig.Session(0)->LoginRequest();
        // The first login carries no "r" key. Danmu_Login(true) sends a second loginreq that must
        // equal the first except for "r":1.
        QVERIFY(!first.contains("r"));
        QCOMPARE(first.value("roomid").toInt(), 5001);
        QCOMPARE(first.value("nickname").toString(), QStringLiteral("主播Anchor"));
        QCOMPARE(first.value("fhost").toString(), QStringLiteral("velmar.tool"));
        QCOMPARE(first.value("ver").toInt(), 12);
        QCOMPARE(first.value("sid").toString(), QStringLiteral("sid-1001"));
        QCOMPARE(first.value("thirdacount").toString(), QString());
        QCOMPARE(first.value("t").toInt(), 0);
        QCOMPARE(first.value("fx").toInt(), 0);
        QCOMPARE(rig.Session(0)->ReceivedFrames("loginreq").first().head.code, quint16(0x0F0C));

        VelmarDanmuAPI::Danmu_Login(true);
        QTRY_COMPARE(rig.Session(0)->ReceivedFrames("loginreq").size(), 2);
        const QJsonObject again = rig.Session(0)->LoginRequest();
        QCOMPARE(again.value("r"), QJsonValue(1));
        QJsonObject withoutR = again;
        withoutR.remove("r");
        QCOMPARE(withoutR, first);
    }

    void signature_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("gid");
        QTest::addColumn<int>("timestamp");
        QTest::addColumn<QString>("saltSetting");
        QTest::addColumn<QString>("signedText");

        // The default salt. Its 29-character length is pinned by the check in signature().
        const QString salt = QStringLiteral("Kp7#vQ2mX!rT9&zL4wN^bY6sD(eH3");
        // The signed text is uid digits, gid digits, salt and timestamp digits joined with no
        // separator. For example, uid 1, gid 2 and timestamp 3 give "12" + salt + "3", and uid 0
        // still contributes its '0'.
        QTest::newRow("uid 1, gid 2, timestamp 3") << 1 << 2 << 3 << QString() << "12" + salt + "3";
        QTest::newRow("uid 0 leads with the digit 0") << 0 << 2 << 3 << QString() << "02" + salt + "3";
        QTest::newRow("real-sized numbers") << 81234567 << 40 << 1700000123 << QString()
                                            << "8123456740" + salt + "1700000123";
        QTest::newRow("salt from the settings") << 1 << 2 << 3 << QStringLiteral("另一个salt!") << "12另一个salt!3";
    }

    void signature()
    {
        QFETCH(int, uid);
        QFETCH(int, gid);
        QFETCH(int, timestamp);
        QFETCH(QString, saltSetting);
        QFETCH(QString, signedText);
        QCOMPARE(ChatSettings::DefaultLoginSalt().size(), 29);
        // Only a non-empty salt is written to the settings. The other rows sign with the default.
        if (!saltSetting.isEmpty())
            ChatTest::SetSetting(QString::fromLatin1(ChatSettings::kLoginSaltKey), saltSetting);

        Rig rig(1, uid, gid, timestamp);
        QVERIFY(rig.StartAndLogin());  // the simulator reads the same salt setting and accepts
        const QString ssid = rig.Session(0)->LoginRequest().value("ssid").toString();
        QCOMPARE(ssid.size(), 44);
        QCOMPARE(ssid, Signature(signedText));
        // Neither the signature nor the salt in effect may appear anywhere in the log.
        QVERIFY(!VelmarTest::LogText().contains(ssid));
        QVERIFY(!VelmarTest::LogText().contains(ChatSettings::LoginSalt()));
    }

    void forgedLoginIsRefusedByTheServer()
    {
        Rig rig(1);
        QVERIFY(rig.StartAndLogin());
        // The signature covers the uid: the same signature with another uid does not pass.
        QSignalSpy checked(rig.Server(0), &ChatSimServer::LoginChecked);
        // An accepted login request is resent with only uid changed to 2. The server must reject
        // it, and the second argument of LoginChecked reports false. The server's login record
        // then shows a second attempt with result 1.
        QJsonObject forged = rig.Session(0)->LoginRequest();
        forged.insert("uid", 2);
        rig.System()->DanmuSend(10000, forged);
        QTRY_COMPARE(checked.count(), 1);
        QCOMPARE(checked.first().at(1).toBool(), false);
        QTRY_COMPARE(rig.Record().logins.size(), 2);
        QCOMPARE(rig.Record().logins.last().result, 1);
        QCOMPARE(rig.System()->GetStatus(), 3);  // a refused answer changes no state
    }
};

QTEST_GUILESS_MAIN(TestVelmarDanmuAPI)
#include "tst_velmardanmuapi.moc"
