#include "VelmarDanmuMessage.h"

#include "VelmarBaseDataCenter.h"

#include <QJsonArray>

QStringList pos_level_name = {
    QStringLiteral("青铜"), QStringLiteral("白银"), QStringLiteral("黄金"),
    QStringLiteral("白金"), QStringLiteral("钻石"), QStringLiteral("大师"),
    QStringLiteral("王者"), QStringLiteral("神"), QStringLiteral("创世神"),
};

QStringList room_guard_name = {
    QString(), QStringLiteral("平民"), QStringLiteral("剑士"),
    QStringLiteral("骑士"), QStringLiteral("伯爵"), QStringLiteral("侯爵"),
    QStringLiteral("公爵"), QStringLiteral("国王"), QStringLiteral("绅士"),
};

namespace {

// Field readers with the rules of GetJsonInt / GetJsonString / GetJsonObject (utility library):
// a missing key or a member of another type gives the default, an integer may come as a numeric
// string. They take the object by reference and the key as Latin-1 text, so that reading a field
// costs one lookup and no reference counting: every received chat line goes through them.

int Int(const QJsonObject& obj, QLatin1String key, int def = -1)
{
    const QJsonValue v = obj.value(key);
    if (v.isString())
        return v.toString().toInt();
    if (v.isDouble())
        return v.toInt(0);
    return def;
}

QString Str(const QJsonObject& obj, QLatin1String key)
{
    const QJsonValue v = obj.value(key);
    return v.isString() ? v.toString() : QString();
}

QJsonObject Obj(const QJsonObject& obj, QLatin1String key)
{
    const QJsonValue v = obj.value(key);
    return v.isObject() ? v.toObject() : QJsonObject();
}

QJsonArray Array(const QJsonObject& obj, QLatin1String key)
{
    const QJsonValue v = obj.value(key);
    return v.isArray() ? v.toArray() : QJsonArray();
}

/// The "data" sub-object, empty when missing or not an object.
QJsonObject Data(const QJsonObject& obj)
{
    return Obj(obj, QLatin1String("data"));
}

} // namespace

Danmu_BaseMessage::Danmu_BaseMessage(const QJsonObject& obj)
    : json(obj)
{
}

Danmu_BaseMessage::~Danmu_BaseMessage() = default;

Danmu_ChatMessage::Danmu_ChatMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , content(Str(obj, QLatin1String("content")))
    , fromname(Str(obj, QLatin1String("fromname")))
    , fromuid(Int(obj, QLatin1String("fromuid")))
    , toid(Int(obj, QLatin1String("toid")))
    , level(Int(obj, QLatin1String("level")))
    , permission(Int(obj, QLatin1String("permission")))
    , guard(Int(obj, QLatin1String("guard")))
    , pos(Int(obj, QLatin1String("pos")))
    , slevel(Int(obj, QLatin1String("slevel")))
{
}

Danmu_ChatMessage::~Danmu_ChatMessage() = default;

Danmu_GiftMessage::Danmu_GiftMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    const QJsonObject data = Data(obj);
    roomid = Int(data, QLatin1String("roomid"));
    nickname = Str(data, QLatin1String("nickname"));
    count = Int(data, QLatin1String("count"));
    type = Int(data, QLatin1String("type"));
    gid = Int(data, QLatin1String("gid"));
    level = Int(data, QLatin1String("level"));
    perm = Int(data, QLatin1String("perm"));
    guard = Int(data, QLatin1String("guard"));
    pos = Int(data, QLatin1String("pos"));
    slevel = Int(data, QLatin1String("slevel"));
    gift.tid = Int(data, QLatin1String("tid"));
    gift.id = Int(data, QLatin1String("pid"));
    gift.coinType = gift.tid == 10001 ? 3 : 2;

    if (obj.contains(QLatin1String("gift"))) {
        // The server named the gift itself; the description is not sent this way.
        const QJsonObject own = Obj(obj, QLatin1String("gift"));
        gift.price = Int(own, QLatin1String("price"));
        gift.name = Str(own, QLatin1String("name"));
        return;
    }
    const auto found = VelmarBaseDataCenter::room_gift_map_.constFind(gift.id);
    if (found != VelmarBaseDataCenter::room_gift_map_.constEnd())
        gift = found.value();
    else
        gift.id = -1;
}

Danmu_GiftMessage::~Danmu_GiftMessage() = default;

Danmu_ToolMessage::Danmu_ToolMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
}

Danmu_ToolMessage::~Danmu_ToolMessage() = default;

Danmu_UserCountMessage::Danmu_UserCountMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , count(Int(obj, QLatin1String("count")))
{
}

Danmu_UserCountMessage::~Danmu_UserCountMessage() = default;

Danmu_FansLevelMessage::Danmu_FansLevelMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    const QJsonObject data = Data(obj);
    fanslevel = Int(data, QLatin1String("fanslevel"));
    uid = Int(data, QLatin1String("uid"));
    pos = Int(data, QLatin1String("pos"));
    slevel = Int(data, QLatin1String("slevel"));
    guard = Int(data, QLatin1String("guard"), 0);
    stype = Int(data, QLatin1String("stype"));
    fansname = Str(data, QLatin1String("fansname"));
}

Danmu_FansLevelMessage::~Danmu_FansLevelMessage() = default;

Danmu_FireworksMessage::Danmu_FireworksMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , roomid(Int(obj, QLatin1String("roomid")))
    , uid(Int(obj, QLatin1String("uid")))
    , slevel(Int(obj, QLatin1String("slevel")))
    , name(Str(obj, QLatin1String("name")))
    , pos(Int(obj, QLatin1String("pos")))
{
}

Danmu_FireworksMessage::~Danmu_FireworksMessage() = default;

Danmu_RoomGuardMessage::Danmu_RoomGuardMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    const QJsonObject data = Data(obj);
    anchornickname = Str(data, QLatin1String("anchornickname"));
    nickname = Str(data, QLatin1String("nickname"));
    pos = Int(data, QLatin1String("pos"));
    slevel = Int(data, QLatin1String("slevel"));
    level = Int(data, QLatin1String("level"));
    uid = Int(data, QLatin1String("uid"));
}

Danmu_RoomGuardMessage::~Danmu_RoomGuardMessage() = default;

Danmu_LiveStatusMessage::Danmu_LiveStatusMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , status(Int(obj, QLatin1String("status")))
{
}

Danmu_LiveStatusMessage::~Danmu_LiveStatusMessage() = default;

Danmu_GagMessage::Danmu_GagMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , type(Int(obj, QLatin1String("type")))
    , action(Int(obj, QLatin1String("action")))
    , blockuid(Int(obj, QLatin1String("blockuid")))
    , limit(Int(obj, QLatin1String("limit")))
    , blockname(Str(obj, QLatin1String("blockname")))
    , operatename(Str(obj, QLatin1String("operatename")))
    , msg(Str(obj, QLatin1String("msg")))
{
}

Danmu_GagMessage::~Danmu_GagMessage() = default;

Danmu_ErrorMessage::Danmu_ErrorMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , code(Int(obj, QLatin1String("code")))
    , msg(Str(obj, QLatin1String("msg")))
{
}

Danmu_ErrorMessage::~Danmu_ErrorMessage() = default;

Danmu_LoginRespMessage::Danmu_LoginRespMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , result(Int(obj, QLatin1String("result")))
    , ill(Int(obj, QLatin1String("ill")))
    , nickname(Str(obj, QLatin1String("nickname")))
    , msg(Str(obj, QLatin1String("msg")))
    , data(Data(obj))
{
}

Danmu_LoginRespMessage::~Danmu_LoginRespMessage() = default;

Dispatch_PublishActMessage::Dispatch_PublishActMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , code(Int(obj, QLatin1String("code")))
    , msg(Str(obj, QLatin1String("msg")))
    , version(Int(obj, QLatin1String("version")))
    , swpType(Int(obj, QLatin1String("swpType")))
    , rate(Int(obj, QLatin1String("rate")))
{
    const QJsonArray urls = Array(obj, QLatin1String("publishUrls"));
    publishUrls.reserve(urls.size());
    for (const QJsonValue& value : urls)
        publishUrls.append(value.toInt(0));
    const QJsonArray ips = Array(obj, QLatin1String("cdnIpsStr"));
    cdnIpsStr.reserve(ips.size());
    for (const QJsonValue& value : ips)
        cdnIpsStr.append(value.toString());
}

Dispatch_PublishActMessage::~Dispatch_PublishActMessage() = default;
