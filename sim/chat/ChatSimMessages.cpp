/*
 * Builds the JSON objects the platform's chat servers send, one builder per message kind, each
 * tagged by its "cmdid". Some kinds put their fields in a nested "data" object and others keep
 * them flat, following each message's own layout. The builders fill the fields a test does not
 * choose with fixed values. Realistic mixes these builders into a deterministic stream, so the
 * same index always gives the same message.
 */
#include "ChatSimMessages.h"

#include <QStringList>

QJsonObject ChatSimMessages::ChatLine(int fromuid, const QString& fromname, const QString& content, int level)
{
    // Derives pos from level: level 5 gives pos 5, level 12 gives pos 3. toid, permission and
    // guard are always 0.
    return QJsonObject{
        {QStringLiteral("cmdid"), QStringLiteral("chatmessage")},
        {QStringLiteral("content"), content},
        {QStringLiteral("fromname"), fromname},
        {QStringLiteral("fromuid"), fromuid},
        {QStringLiteral("toid"), 0},
        {QStringLiteral("level"), level},
        {QStringLiteral("permission"), 0},
        {QStringLiteral("guard"), 0},
        {QStringLiteral("pos"), level % 9},
        {QStringLiteral("slevel"), 1},
        {QStringLiteral("showmedal"), 1},
    };
}

QJsonObject ChatSimMessages::Gift(int roomid, const QString& nickname, int gift_id, int tid, int count,
                                  bool with_gift_object, const QString& gift_name, int price)
{
    // Only roomid, nickname, count, tid and the gift id, sent as "pid", vary. The other fields are
    // fixed.
    QJsonObject obj{
        {QStringLiteral("cmdid"), QStringLiteral("Gift.Display")},
        {QStringLiteral("data"),
         QJsonObject{
             {QStringLiteral("roomid"), roomid},
             {QStringLiteral("nickname"), nickname},
             {QStringLiteral("count"), count},
             {QStringLiteral("type"), 1},
             {QStringLiteral("gid"), 0},
             {QStringLiteral("level"), 12},
             {QStringLiteral("perm"), 0},
             {QStringLiteral("guard"), 0},
             {QStringLiteral("pos"), 3},
             {QStringLiteral("slevel"), 2},
             {QStringLiteral("tid"), tid},
             {QStringLiteral("pid"), gift_id},
         }},
    };
    // "gift" sits beside "data" at the top level. Without the flag, gift_name and price are
    // ignored.
    if (with_gift_object)
        obj.insert(QStringLiteral("gift"),
                   QJsonObject{{QStringLiteral("name"), gift_name}, {QStringLiteral("price"), price}});
    return obj;
}

QJsonObject ChatSimMessages::UserCount(int count)
{
    return QJsonObject{{QStringLiteral("cmdid"), QStringLiteral("getuc")}, {QStringLiteral("count"), count}};
}

QJsonObject ChatSimMessages::LiveStatus(int status)
{
    return QJsonObject{{QStringLiteral("cmdid"), QStringLiteral("live")}, {QStringLiteral("status"), status}};
}

QJsonObject ChatSimMessages::FansLevel(int uid, int fanslevel, const QString& fansname)
{
    return QJsonObject{
        {QStringLiteral("cmdid"), QStringLiteral("notefanslevel")},
        {QStringLiteral("data"),
         QJsonObject{
             {QStringLiteral("fanslevel"), fanslevel},
             {QStringLiteral("uid"), uid},
             {QStringLiteral("pos"), 2},
             {QStringLiteral("slevel"), 1},
             {QStringLiteral("guard"), 0},
             {QStringLiteral("stype"), 1},
             {QStringLiteral("fansname"), fansname},
         }},
    };
}

QJsonObject ChatSimMessages::RoomGuard(int uid, const QString& nickname, const QString& anchornickname, int level)
{
    return QJsonObject{
        {QStringLiteral("cmdid"), QStringLiteral("roomguard")},
        {QStringLiteral("data"),
         QJsonObject{
             {QStringLiteral("anchornickname"), anchornickname},
             {QStringLiteral("nickname"), nickname},
             {QStringLiteral("pos"), 4},
             {QStringLiteral("slevel"), 2},
             {QStringLiteral("level"), level},
             {QStringLiteral("uid"), uid},
         }},
    };
}

QJsonObject ChatSimMessages::Fireworks(int roomid, int uid, const QString& name)
{
    return QJsonObject{
        {QStringLiteral("cmdid"), QStringLiteral("firebro")},
        {QStringLiteral("roomid"), roomid},
        {QStringLiteral("uid"), uid},
        {QStringLiteral("slevel"), 3},
        {QStringLiteral("name"), name},
        {QStringLiteral("pos"), 5},
    };
}

QJsonObject ChatSimMessages::Error(int code, const QString& msg)
{
    return QJsonObject{
        {QStringLiteral("cmdid"), QStringLiteral("error")},
        {QStringLiteral("code"), code},
        {QStringLiteral("msg"), msg},
    };
}

QJsonObject ChatSimMessages::LoginResp(int result, const QString& nickname, const QString& msg)
{
    // ill is always 0 and data.online always 1, whatever the result.
    return QJsonObject{
        {QStringLiteral("cmdid"), QStringLiteral("loginresp")},
        {QStringLiteral("result"), result},
        {QStringLiteral("ill"), 0},
        {QStringLiteral("nickname"), nickname},
        {QStringLiteral("msg"), msg},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("online"), 1}}},
    };
}

QJsonObject ChatSimMessages::BlockNotify(int type, int action, int blockuid, int limit, const QString& blockname,
                                         const QString& operatename, const QString& msg)
{
    return QJsonObject{
        {QStringLiteral("cmdid"), QStringLiteral("blockusernotify")},
        {QStringLiteral("type"), type},
        {QStringLiteral("action"), action},
        {QStringLiteral("blockuid"), blockuid},
        {QStringLiteral("limit"), limit},
        {QStringLiteral("blockname"), blockname},
        {QStringLiteral("operatename"), operatename},
        {QStringLiteral("msg"), msg},
    };
}

QJsonObject ChatSimMessages::Realistic(int index)
{
    static const QStringList names = {
        QStringLiteral("夜猫子Neko"), QStringLiteral("风吹麦浪"), QStringLiteral("PixelKnight"),
        QStringLiteral("小鱼干fish"), QStringLiteral("路过的观众"), QStringLiteral("ByteRunner_07"),
    };
    static const QStringList lines = {
        QStringLiteral("主播今天状态不错啊，这波操作666"),
        QStringLiteral("gg wp, 下一局加油!"),
        QStringLiteral("1"),
        QStringLiteral("这个BGM叫什么名字？求歌名 please"),
        QStringLiteral("哈哈哈哈哈 笑死我了 LOL"),
        QStringLiteral("第一次来，关注了~ followed from Shanghai"),
        QStringLiteral("2"),
        QStringLiteral("弹幕护体！！！"),
    };
    // For index 2 this gives 100000 + 15838 = 115838.
    const int uid = 100000 + (index * 7919) % 900000;
    // Names repeat every 6 indexes, and chat lines every 8.
    const QString& name = names.at(index % names.size());
    // The last digit of the index picks the kind: 3 and 7 give gifts, 9 gives an audience count,
    // and the other seven digits give chat lines.
    switch (index % 10) {
    case 3:
        // Example with index 13: gift id 1 + 13 % 6 = 2, tid 1 because 13 % 4 is 1, and count 1 +
        // 13 % 5 = 4.
        return Gift(5001, name, 1 + index % 6, index % 4 == 0 ? 10001 : 1, 1 + index % 5);
    case 7:
        // Gift ids 20 to 22 with count 1. The server names the gift and its price, so no gift list
        // lookup is needed.
        return Gift(5001, name, 20 + index % 3, 1, 1, true, QStringLiteral("荧光棒"), 100);
    case 9:
        // For index 9 the count is 12009.
        return UserCount(12000 + index % 5000);
    default: {
        // Level runs from 1 to 30 and the medal level from 1 to 12. "time" grows by one per index.
        // Index 0 gives uid 100000, the first name, the first line, level 1 and medal level 1.
        QJsonObject line = ChatLine(uid, name, lines.at(index % lines.size()), 1 + index % 30);
        line.insert(QStringLiteral("medal"), QJsonObject{{QStringLiteral("name"), QStringLiteral("铁粉")},
                                                         {QStringLiteral("level"), 1 + index % 12}});
        line.insert(QStringLiteral("time"), 1700000000 + index);
        return line;
    }
    }
}
