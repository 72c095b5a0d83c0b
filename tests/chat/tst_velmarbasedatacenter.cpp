// The shared store: room and gift answers, the server list text and its stored default.
#include "ChatSettings.h"
#include "ChatTestSupport.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The using-declaration lifts DecodeServerList into this struct's public interface so the tests
// can call it. The struct adds no members of its own.
struct DataCenter : VelmarBaseDataCenter {
    using VelmarBaseDataCenter::DecodeServerList;
};

// Builds server-list text in the form the decoder reads: compact JSON {"list":[...]} encoded as
// Base64. With padded false the trailing '=' characters are left off, so both spellings of the
// same list can be fed in.
QString ListText(const QJsonArray& list, bool padded)
{
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("list"), list}}).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(json.toBase64(padded ? QByteArray::Base64Encoding : QByteArray::OmitTrailingEquals));
}

// The list every successful decode in this file must reproduce exactly. Each entry carries ip,
// port, chatroom_id and id, the same four fields the stored default is checked for.
QJsonArray TwoServers()
{
    return QJsonArray{
        QJsonObject{{"ip", "10.0.0.1"}, {"port", 7001}, {"chatroom_id", 1}, {"id", 1}},
        QJsonObject{{"ip", "10.0.0.2"}, {"port", 7002}, {"chatroom_id", 2}, {"id", 2}},
    };
}

// Builds a room answer with code 0. A null servers string leaves "Servers" out of flashvars
// altogether, which is how the no-servers case is made. An empty but non-null string would still
// be inserted.
QJsonObject RoomAnswer(const QString& servers)
{
    QJsonObject flashvars{{"LogoPos", 3}};
    if (!servers.isNull())
        flashvars.insert("Servers", servers);
    return QJsonObject{
        {"code", 0},
        {"data",
         QJsonObject{
             {"code", "room-name"},
             {"videoId", "v-123"},
             {"gameId", 17},
             {"hotsLevel", 9},
             {"fansTitle", "铁粉"},
             {"permission", QJsonObject{{"viduda", 1}, {"ud", 0}}},
             {"flashvars", flashvars},
         }},
    };
}

} // namespace

class TestVelmarBaseDataCenter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VelmarTest::UsePrivateEnvironment(); }
    // The data center's members are static and outlive each test function. Settings and chat state
    // are therefore wiped before every test, so one test's room or gift values cannot leak into
    // another.
    void init()
    {
        ChatTest::ClearSettings();
        ChatTest::ResetChatState();
    }

    // The stored default must be unpadded Base64: no '=' and only alphabet characters. Decoding
    // empty text falls back to it and yields 47 servers that all share the first server's port.
    void storedDefaultListHoldsFortySevenServersOnOnePort()
    {
        const QString text = ChatSettings::DefaultServerListText();
        QVERIFY(!text.contains(QLatin1Char('=')));
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+$")).match(text).hasMatch());

        // Empty input is the path to the stored default here, since no setting is present after
        // init.
        const QJsonArray list = DataCenter::DecodeServerList(QString());
        QCOMPARE(list.size(), 47);
        const int port = list.at(0).toObject().value("port").toInt();
        QVERIFY(port > 0);
        for (const QJsonValue& value : list) {
            const QJsonObject server = value.toObject();
            QCOMPARE(server.value("port").toInt(), port);
            QVERIFY2(server.value("ip").toString().endsWith(QLatin1String(".velmar.invalid")),
                     qPrintable(server.value("ip").toString()));
            QVERIFY(server.value("chatroom_id").isDouble());
            QVERIFY(server.value("id").isDouble());
        }
    }

    void decodeServerList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fallsBack");

        // One row per spelling that must decode to TwoServers, then one per way the text can fail:
        // empty, not Base64, no "list" key, "list" not an array, and an empty array. Every failure
        // must fall back to the default.
        QTest::newRow("padded Base64") << ListText(TwoServers(), true) << false;
        QTest::newRow("padding left off") << ListText(TwoServers(), false) << false;
        QTest::newRow("empty text") << QString() << true;
        QTest::newRow("not Base64 of JSON") << QStringLiteral("!!!not base64***") << true;
        QTest::newRow("JSON without list")
            << QString::fromLatin1(QByteArray(R"({"log":{"ip":"a","port":1}})").toBase64()) << true;
        QTest::newRow("list is not an array")
            << QString::fromLatin1(QByteArray(R"({"list":{"ip":"a"}})").toBase64()) << true;
        QTest::newRow("empty list") << ListText(QJsonArray(), true) << true;
    }

    void decodeServerList()
    {
        QFETCH(QString, text);
        QFETCH(bool, fallsBack);
        const QJsonArray list = DataCenter::DecodeServerList(text);
        // The fallback is compared against decoding the default text itself, so this test does not
        // pin the default's contents. Because that list is non-empty, the final isEmpty check
        // holds for every row.
        if (fallsBack)
            QCOMPARE(list, DataCenter::DecodeServerList(ChatSettings::DefaultServerListText()));
        else
            QCOMPARE(list, TwoServers());
        QVERIFY(!list.isEmpty());
    }

    void settingReplacesTheStoredList()
    {
        // A valid list stored under kServerListKey wins over both the argument and the default,
        // even when the argument is garbage. An unreadable stored value gives the 47-entry default
        // rather than an empty list.
        ChatTest::SetSetting(QString::fromLatin1(ChatSettings::kServerListKey), ListText(TwoServers(), false));
        QCOMPARE(DataCenter::DecodeServerList(QStringLiteral("garbage")), TwoServers());

        ChatTest::SetSetting(QString::fromLatin1(ChatSettings::kServerListKey), QStringLiteral("not a list"));
        QCOMPARE(DataCenter::DecodeServerList(QStringLiteral("garbage")).size(), 47);
    }

    void roomAnswerFillsTheRoom()
    {
        // Each "data" field lands in its own static: code, videoId, gameId, hotsLevel, fansTitle,
        // the permission flags viduda and ud as booleans, and flashvars LogoPos. Servers text is
        // decoded into danmu_servers_.
        VelmarBaseDataCenter::HandleRoomJson(RoomAnswer(ListText(TwoServers(), false)));
        QCOMPARE(VelmarBaseDataCenter::room_name_, QStringLiteral("room-name"));
        QCOMPARE(VelmarBaseDataCenter::stream_id_, QStringLiteral("v-123"));
        QCOMPARE(VelmarBaseDataCenter::room_classify_id_, 17);
        QCOMPARE(VelmarBaseDataCenter::anchor_level_, 9);
        QCOMPARE(VelmarBaseDataCenter::fens_title_, QStringLiteral("铁粉"));
        QCOMPARE(VelmarBaseDataCenter::is_viduda_open_, true);
        QCOMPARE(VelmarBaseDataCenter::is_ud_open_, false);
        QCOMPARE(VelmarBaseDataCenter::logo_pos_, 3);
        QCOMPARE(VelmarBaseDataCenter::danmu_servers_, TwoServers());
    }

    void roomAnswerWithoutServersUsesTheDefaultList()
    {
        VelmarBaseDataCenter::HandleRoomJson(RoomAnswer(QString()));
        QCOMPARE(VelmarBaseDataCenter::danmu_servers_.size(), 47);
    }

    // An answer whose top-level code is not 0 must leave every static as it was. Values are set
    // beforehand to observe this, and danmu_servers_ stays as empty as init left it.
    void roomAnswerWithAnotherCodeChangesNothing()
    {
        VelmarBaseDataCenter::room_name_ = QStringLiteral("before");
        VelmarBaseDataCenter::logo_pos_ = 42;
        QJsonObject answer = RoomAnswer(ListText(TwoServers(), true));
        answer.insert("code", 1);
        VelmarBaseDataCenter::HandleRoomJson(answer);
        QCOMPARE(VelmarBaseDataCenter::room_name_, QStringLiteral("before"));
        QCOMPARE(VelmarBaseDataCenter::logo_pos_, 42);
        QVERIFY(VelmarBaseDataCenter::danmu_servers_.isEmpty());
    }

    void giftAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<int>>("ids");

        QTest::newRow("two gifts") << QByteArray(R"({"code":0,"data":[
            {"id":1,"tid":2,"name":"荧光棒","giftDesc":"亮","price":100,"coinType":2},
            {"id":8,"tid":10001,"name":"火箭","giftDesc":"飞","price":50000,"coinType":3}]})")
                                   << QList<int>{1, 8};
        // Both entries have id 1, and the second is the full one. The field checks in giftAnswer
        // can only pass if the later entry replaced the earlier.
        QTest::newRow("later duplicate wins") << QByteArray(R"({"code":0,"data":[
            {"id":1,"name":"first"},{"id":1,"tid":2,"name":"荧光棒","giftDesc":"亮","price":100,"coinType":2}]})")
                                              << QList<int>{1};
        // With code 0 the map is replaced rather than merged, so even the pre-seeded id 99
        // disappears. With any other code the seeded 99 survives untouched.
        QTest::newRow("empty data empties the map") << QByteArray(R"({"code":0,"data":[]})") << QList<int>{};
        QTest::newRow("another code keeps the old map") << QByteArray(R"({"code":5,"data":[]})") << QList<int>{99};
    }

    void giftAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QList<int>, ids);
        // An entry with id 99 is seeded before every answer, so each row shows whether the answer
        // replaced the map or left it as it was.
        s_gift_info old;
        old.id = 99;
        VelmarBaseDataCenter::room_gift_map_.insert(99, old);

        VelmarBaseDataCenter::HandleGiftListJson(QJsonDocument::fromJson(answer).object());
        QCOMPARE(VelmarBaseDataCenter::room_gift_map_.keys(), ids);
        if (ids.contains(1)) {
            const s_gift_info gift = VelmarBaseDataCenter::room_gift_map_.value(1);
            QCOMPARE(gift.tid, 2);
            QCOMPARE(gift.name, QStringLiteral("荧光棒"));
            QCOMPARE(gift.desc, QStringLiteral("亮"));
            QCOMPARE(gift.price, 100);
            QCOMPARE(gift.coinType, 2);
        }
    }

    void initialValues()
    {
        // The two API bases use https and end with '/'. The download base uses http and has no
        // trailing slash.
        QCOMPARE(VelmarBaseDataCenter::user_app_dir_, QStringLiteral("\\Velmar\\"));
        QVERIFY(VelmarBaseDataCenter::base_url_.startsWith("https://") && VelmarBaseDataCenter::base_url_.endsWith('/'));
        QVERIFY(VelmarBaseDataCenter::http_base_url_.startsWith("https://")
                && VelmarBaseDataCenter::http_base_url_.endsWith('/'));
        QVERIFY(VelmarBaseDataCenter::download_base_url_.startsWith("http://")
                && !VelmarBaseDataCenter::download_base_url_.endsWith('/'));
        QVERIFY(!VelmarBaseDataCenter::os_version_.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVelmarBaseDataCenter)
#include "tst_velmarbasedatacenter.moc"
