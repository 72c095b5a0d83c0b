// The received message classes: fields, defaults and the gift lookup.
#include "ChatJson.h"
#include "MessageFields.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuMessage.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Qt's parser returns a null document for invalid text, and its object() is then empty.
QJsonObject Json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

/// The object as the chat connection builds it from received text.
QJsonObject Received(const char* text)
{
    // Text that is not JSON stops the run at once instead of passing on an empty object.
    QJsonObject object;
    if (!ChatJson::ParseObject(QByteArray(text), &object))
        qFatal("not JSON: %s", text);
    return object;
}

/// The same members inserted one by one through QJsonObject's interface (a non-ASCII key is then
/// kept as UTF-16, where the parsers keep UTF-8), as a plug-in or a test builds a message.
QJsonObject Inserted(const QJsonObject& from)
{
    QJsonObject object;
    for (auto it = from.begin(); it != from.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace

class TestVelmarDanmuMessage : public QObject {
    Q_OBJECT
private slots:
    // The gift map is global, so it is cleared after each test to keep one row from seeing another
    // row's entry.
    void cleanup() { VelmarBaseDataCenter::room_gift_map_.clear(); }

    void chatMessage_data()
    {
        QTest::addColumn<QJsonObject>("obj");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("fromname");
        QTest::addColumn<QList<int>>("ints");  // fromuid toid level permission guard pos slevel

        QTest::newRow("all fields")
            << Json(R"({"cmdid":"chatmessage","content":"你好 world","fromname":"小明","fromuid":42,"toid":0,
                        "level":7,"permission":1,"guard":2,"pos":3,"slevel":4})")
            << QStringLiteral("你好 world") << QStringLiteral("小明") << QList<int>{42, 0, 7, 1, 2, 3, 4};
        // Integer fields that are missing read -1, and string fields that are missing read empty.
        QTest::newRow("missing fromuid is -1")
            << Json(R"({"cmdid":"chatmessage","content":"x"})") << QStringLiteral("x") << QString()
            << QList<int>{-1, -1, -1, -1, -1, -1, -1};
        // A content that is not a string reads as empty and is not turned into "12".
        QTest::newRow("content as a number is empty")
            << Json(R"({"cmdid":"chatmessage","content":12,"fromuid":5})") << QString() << QString()
            << QList<int>{5, -1, -1, -1, -1, -1, -1};
        // Numeric strings are converted: "77" reads as 77 and "3" as 3.
        QTest::newRow("numeric strings are integers")
            << Json(R"({"cmdid":"chatmessage","fromuid":"77","level":"3"})") << QString() << QString()
            << QList<int>{77, -1, 3, -1, -1, -1, -1};
    }

    void chatMessage()
    {
        QFETCH(QJsonObject, obj);
        QFETCH(QString, content);
        QFETCH(QString, fromname);
        QFETCH(QList<int>, ints);

        const Danmu_ChatMessage msg(obj);
        // The message keeps the whole object it was built from.
        QCOMPARE(msg.json, obj);
        QCOMPARE(msg.content, content);
        QCOMPARE(msg.fromname, fromname);
        QCOMPARE((QList<int>{msg.fromuid, msg.toid, msg.level, msg.permission, msg.guard, msg.pos, msg.slevel}), ints);
    }

    void giftMessage_data()
    {
        QTest::addColumn<QJsonObject>("obj");
        QTest::addColumn<bool>("mapHasGift5");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("tid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("price");
        QTest::addColumn<QString>("desc");
        QTest::addColumn<int>("coinType");

        // withGift has its own "gift" object, withoutGift has only data, and ordinary is a
        // Prop.Display with tid 1.
        const QJsonObject withGift = Json(R"({"cmdid":"Gift.Display","data":{"pid":5,"tid":10001,"count":2},
                                              "gift":{"name":"x","price":10}})");
        const QJsonObject withoutGift = Json(R"({"cmdid":"Gift.Display","data":{"pid":5,"tid":10001}})");
        const QJsonObject ordinary = Json(R"({"cmdid":"Prop.Display","data":{"pid":5,"tid":1}})");

        // When the object has its own gift, the server's name and price are used even though the
        // map has pid 5, desc stays empty and tid comes from data. coinType follows tid: 10001
        // gives 3, and 1 gives 2 in the last row.
        QTest::newRow("gift named by the server") << withGift << true << 5 << 10001 << "x" << 10 << "" << 3;
        // With no map entry and no gift object, id reads -1 although data's pid is 5.
        QTest::newRow("not in the room map") << withoutGift << false << -1 << 10001 << "" << -1 << "" << 3;
        // The map entry replaces all six fields, including tid 2 over data's 10001 and coinType 7.
        QTest::newRow("room map entry replaces everything")
            << withoutGift << true << 5 << 2 << QStringLiteral("火箭") << 500 << QStringLiteral("飞上天") << 7;
        QTest::newRow("ordinary currency without the map") << ordinary << false << -1 << 1 << "" << -1 << "" << 2;
    }

    void giftMessage()
    {
        QFETCH(QJsonObject, obj);
        QFETCH(bool, mapHasGift5);
        if (mapHasGift5) {
            // The entry is inserted under key 5, the same value as data's pid.
            s_gift_info rocket;
            rocket.id = 5;
            rocket.tid = 2;
            rocket.name = QStringLiteral("火箭");
            rocket.price = 500;
            rocket.desc = QStringLiteral("飞上天");
            rocket.coinType = 7;
            VelmarBaseDataCenter::room_gift_map_.insert(5, rocket);
        }
        const Danmu_GiftMessage msg(obj);
        QTEST(msg.gift.id, "id");
        QTEST(msg.gift.tid, "tid");
        QTEST(msg.gift.name, "name");
        QTEST(msg.gift.price, "price");
        QTEST(msg.gift.desc, "desc");
        QTEST(msg.gift.coinType, "coinType");
    }

    void giftMessageReadsItsDataObject()
    {
        // Every field is read from "data"; the roomid and nickname at the root are ignored.
        const Danmu_GiftMessage msg(Json(R"({"cmdid":"Gift.Display","data":{"roomid":9,"nickname":"阿花","count":3,
            "type":1,"gid":4,"level":11,"perm":2,"guard":1,"pos":6,"slevel":8,"pid":1,"tid":1},
            "roomid":1000,"nickname":"root is not read"})"));
        QCOMPARE(msg.roomid, 9);
        QCOMPARE(msg.nickname, QStringLiteral("阿花"));
        QCOMPARE((QList<int>{msg.count, msg.type, msg.gid, msg.level, msg.perm, msg.guard, msg.pos, msg.slevel}),
                 (QList<int>{3, 1, 4, 11, 2, 1, 6, 8}));
    }

    void fansLevelWithoutData()
    {
        // With no data object the integers read -1, except guard, which reads 0, and fansname is
        // empty.
        const Danmu_FansLevelMessage msg(Json(R"({"cmdid":"notefanslevel","fanslevel":3})"));
        QCOMPARE((QList<int>{msg.fanslevel, msg.uid, msg.pos, msg.slevel, msg.stype}), (QList<int>{-1, -1, -1, -1, -1}));
        QCOMPARE(msg.guard, 0);
        QVERIFY(msg.fansname.isEmpty());
    }

    void otherKinds()
    {
        // The count given as the string "1024" reads as 1024.
        const Danmu_UserCountMessage count(Json(R"({"cmdid":"getuc","count":"1024"})"));
        QCOMPARE(count.count, 1024);

        // Fireworks fields are read from the root, while the room guard below reads its fields
        // from data.
        const Danmu_FireworksMessage fire(Json(R"({"roomid":1,"uid":2,"slevel":3,"name":"烟花","pos":4})"));
        QCOMPARE((QList<int>{fire.roomid, fire.uid, fire.slevel, fire.pos}), (QList<int>{1, 2, 3, 4}));
        QCOMPARE(fire.name, QStringLiteral("烟花"));

        const Danmu_RoomGuardMessage guard(Json(R"({"data":{"anchornickname":"主播","nickname":"骑士甲","pos":1,
            "slevel":2,"level":3,"uid":4}})"));
        QCOMPARE(guard.anchornickname, QStringLiteral("主播"));
        QCOMPARE(guard.nickname, QStringLiteral("骑士甲"));
        QCOMPARE((QList<int>{guard.pos, guard.slevel, guard.level, guard.uid}), (QList<int>{1, 2, 3, 4}));

        const Danmu_LiveStatusMessage live(Json(R"({"status":1})"));
        QCOMPARE(live.status, 1);

        const Danmu_GagMessage gag(Json(R"({"type":1,"action":2,"blockuid":3,"limit":4,"blockname":"b",
            "operatename":"o","msg":"m"})"));
        QCOMPARE((QList<int>{gag.type, gag.action, gag.blockuid, gag.limit}), (QList<int>{1, 2, 3, 4}));
        QCOMPARE((QStringList{gag.blockname, gag.operatename, gag.msg}), (QStringList{"b", "o", "m"}));

        const Danmu_ErrorMessage error(Json(R"({"code":209,"msg":"busy"})"));
        QCOMPARE(error.code, 209);
        QCOMPARE(error.msg, QStringLiteral("busy"));

        const Danmu_LoginRespMessage login(Json(R"({"result":0,"ill":1,"nickname":"n","msg":"ok","data":{"k":1}})"));
        QCOMPARE(login.result, 0);
        QCOMPARE(login.ill, 1);
        QCOMPARE(login.data, Json(R"({"k":1})"));
        // An empty object gives result -1 and an empty data object.
        const Danmu_LoginRespMessage bare(Json("{}"));
        QCOMPARE(bare.result, -1);
        QVERIFY(bare.data.isEmpty());
    }

    void publishAct()
    {
        // In publishUrls, the non-number "a" reads 0 and 3.0 reads 3; the strings in cdnIpsStr are
        // kept in order.
        const Dispatch_PublishActMessage msg(Json(R"({"cmdid":"PublisherAct","code":0,"msg":"m","version":2,
            "swpType":1,"publishUrls":["a",7,3.0],"cdnIpsStr":["1.2.3.4","5.6.7.8"],"rate":800})"));
        QCOMPARE(msg.publishUrls, (QVector<int>{0, 7, 3}));
        QCOMPARE(msg.cdnIpsStr, (QVector<QString>{"1.2.3.4", "5.6.7.8"}));
        QCOMPARE((QList<int>{msg.code, msg.version, msg.swpType, msg.rate}), (QList<int>{0, 2, 1, 800}));

        // Arrays that are missing read as empty vectors.
        const Dispatch_PublishActMessage empty(Json(R"({"cmdid":"PublisherAct"})"));
        QVERIFY(empty.publishUrls.isEmpty());
        QVERIFY(empty.cdnIpsStr.isEmpty());
    }

    // Every class reads its fields in one pass over the object's storage; the per-field readers are
    // the reference. Each row goes through every class, for the object as received, as Qt's parser
    // builds it and as built by inserts.
    void onePassReadsAsPerField_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("chat line, every field")
            << QByteArray(R"({"cmdid":"chatmessage","content":"你好 world","fromname":"小明","fromuid":42,"toid":0,
                             "level":7,"permission":1,"guard":2,"pos":3,"slevel":4,"medal":"铁粉"})");
        // This row covers a padded numeric string, a non-numeric string, 2.0, 2.5, a value past
        // int, INT_MIN, 1e300 and the largest 64-bit integer.
        QTest::newRow("numbers as strings, fractions, past int")
            << QByteArray(R"({"fromuid":"77","level":" 12 ","pos":"x","toid":2.0,"guard":2.5,"slevel":3000000000,)"
                          R"("permission":-2147483648,"count":1e300,"status":"-5","code":9223372036854775807})");
        QTest::newRow("values of other types")
            << QByteArray(R"({"content":12,"fromname":null,"fromuid":true,"toid":[],"level":{},"msg":["m"],)"
                          R"("data":"not an object","publishUrls":{"a":1},"cdnIpsStr":"1.2.3.4","gift":null})");
        QTest::newRow("empty strings and objects")
            << QByteArray(R"({"content":"","name":"","data":{},"gift":{},"msg":"","nickname":""})");
        QTest::newRow("gift with its data and own gift")
            << QByteArray(R"({"cmdid":"Gift.Display","data":{"roomid":9,"nickname":"阿花","count":3,"type":1,"gid":4,)"
                          R"("level":11,"perm":2,"guard":1,"pos":6,"slevel":8,"pid":5,"tid":10001,"uid":7,)"
                          R"("fanslevel":2,"fansname":"粉","stype":1,"anchornickname":"主播"},)"
                          R"("gift":{"name":"x","price":"10"}})");
        QTest::newRow("gift from the room map")
            << QByteArray(R"({"cmdid":"Prop.Display","data":{"pid":5,"tid":1,"count":"2"}})");
        // These keys differ from field keys by one character, by case, by a NUL, by a trailing
        // space or by being non-ASCII, and one key is empty; only exact keys may match.
        QTest::newRow("keys next to the field keys")
            << QByteArray(R"({"conten":"a","contents":"b","Content":"c","content\u0000":"d","fromuid ":1,)"
                          R"("内容":"e","é":1,"uid":5,"ui":6,"uidd":7,"":8})");
        // The first key is escaped, but it spells a field key once the escape is read.
        QTest::newRow("escaped keys and values")
            << QByteArray(R"({"\u0063ontent":"\u4f60\n","fromname":"\ud83d\ude00","msg":"a\/b\t"})");
        QTest::newRow("dispatcher")
            << QByteArray(R"({"cmdid":"PublisherAct","code":"0","msg":"m","version":2,"swpType":1,)"
                          R"("publishUrls":["a",7,3.0,2.5,null],"cdnIpsStr":["1.2.3.4",5,"弹"],"rate":800})");
        QTest::newRow("login answer") << QByteArray(R"({"result":0,"ill":1,"nickname":"n","msg":"ok","data":{"k":[1]}})");
        QTest::newRow("empty object") << QByteArray("{}");
    }

    void onePassReadsAsPerField()
    {
        QFETCH(QByteArray, text);
        QVERIFY(ChatJson::DirectBuilderUsable()); // else both ways are the per-field one
        // The map holds pid 5, so the gift rows without their own gift take the map path.
        s_gift_info rocket;
        rocket.id = 5;
        rocket.name = QStringLiteral("火箭");
        VelmarBaseDataCenter::room_gift_map_.insert(5, rocket);

        const QJsonObject received = Received(text.constData());
        // The same content is checked in three forms, and the two readers must agree on each of
        // them.
        const QList<QPair<const char*, QJsonObject>> forms = {
            {"received", received},
            {"Qt's parser", QJsonDocument::fromJson(text).object()},
            {"inserted", Inserted(received)},
        };
        for (const auto& form : forms) {
            QStringList one_pass, per_field;
            MessageFieldsBothWays(form.second, &one_pass, &per_field);
            // The values are compared first so that a failure names the first one that differs;
            // value(i) yields an empty string when the one-pass list is shorter, and the sizes are
            // checked afterwards.
            for (int i = 0; i < per_field.size(); ++i) {
                if (one_pass.value(i) != per_field.at(i))
                    QFAIL(qPrintable(QStringLiteral("%1 object: one pass %2, per field %3")
                                         .arg(QLatin1String(form.first), one_pass.value(i), per_field.at(i))));
            }
            QCOMPARE(one_pass.size(), per_field.size());
        }
    }

    // The chat system names a message by its "cmdid" text read in place (ChatFields::TextOf).
    void textOfAMember_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("ASCII") << QByteArray(R"({"cmdid":"chatmessage","a":1})") << true << QByteArray("chatmessage");
        QTest::newRow("past ASCII") << QByteArray(R"({"cmdid":"弹幕 x"})") << true << QByteArray("弹幕 x");
        QTest::newRow("escaped") << QByteArray(R"({"cmdid":"chat\u00e9\n"})") << true << QByteArray("chat\xc3\xa9\n");
        QTest::newRow("empty") << QByteArray(R"({"cmdid":""})") << true << QByteArray();
        // A non-string value counts as found, with empty text, while a missing key is not found.
        QTest::newRow("a number") << QByteArray(R"({"cmdid":17})") << true << QByteArray();
        QTest::newRow("an object") << QByteArray(R"({"cmdid":{"x":"y"}})") << true << QByteArray();
        // Keys one character longer or shorter than "cmdid" do not match.
        QTest::newRow("missing") << QByteArray(R"({"cmdidx":"a","cmdi":"b"})") << false << QByteArray();
        QTest::newRow("empty object") << QByteArray("{}") << false << QByteArray();
    }

    void textOfAMember()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, found);
        QFETCH(QByteArray, utf8);
        const QJsonObject received = Received(text.constData());
        const QList<QPair<const char*, QJsonObject>> forms = {
            {"received", received},
            {"Qt's parser", QJsonDocument::fromJson(text).object()},
            {"inserted", Inserted(received)},
        };
        for (const auto& form : forms) {
            QLatin1String view;
            QByteArray copy;
            QVERIFY2(ChatFields::TextOf(form.second, QLatin1String("cmdid"), &view, &copy) == found, form.first);
            // The text read is compared as raw bytes, so escapes must arrive decoded to UTF-8.
            QVERIFY2(QByteArray(view.data(), view.size()) == utf8, form.first);
        }
    }

    void copiesAreIndependent()
    {
        // Changing the original afterwards must leave the copy unchanged, and assignment brings
        // over both the fields and the JSON.
        Danmu_ChatMessage original(Json(R"({"content":"a","fromuid":1})"));
        Danmu_ChatMessage copy(original);
        original.content = QStringLiteral("changed");
        QCOMPARE(copy.content, QStringLiteral("a"));
        Danmu_ChatMessage assigned(Json("{}"));
        assigned = copy;
        QCOMPARE(assigned.fromuid, 1);
        QCOMPARE(assigned.json, copy.json);
    }

    void levelNames()
    {
        // Both tables hold nine names, and the guard table starts with an empty name at index 0.
        QCOMPARE(pos_level_name, (QStringList{"青铜", "白银", "黄金", "白金", "钻石", "大师", "王者", "神", "创世神"}));
        QCOMPARE(room_guard_name, (QStringList{"", "平民", "剑士", "骑士", "伯爵", "侯爵", "公爵", "国王", "绅士"}));
    }
};

QTEST_GUILESS_MAIN(TestVelmarDanmuMessage)
#include "tst_velmardanmumessage.moc"
