#include "VelmarDanmuMessage.h"

#include "JsonReaders.h"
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

int Int(const QJsonObject& obj, const QString& key, int def = -1)
{
    return GetJsonInt(obj, key, def);
}

QString Str(const QJsonObject& obj, const QString& key)
{
    return GetJsonString(obj, key, QString());
}

QJsonObject Data(const QJsonObject& obj)
{
    return GetJsonObject(obj, QStringLiteral("data"), QJsonObject());
}

} // namespace

Danmu_BaseMessage::Danmu_BaseMessage(const QJsonObject& obj)
    : json(obj)
{
}

Danmu_BaseMessage::~Danmu_BaseMessage() = default;

Danmu_ChatMessage::Danmu_ChatMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , content(Str(obj, QStringLiteral("content")))
    , fromname(Str(obj, QStringLiteral("fromname")))
    , fromuid(Int(obj, QStringLiteral("fromuid")))
    , toid(Int(obj, QStringLiteral("toid")))
    , level(Int(obj, QStringLiteral("level")))
    , permission(Int(obj, QStringLiteral("permission")))
    , guard(Int(obj, QStringLiteral("guard")))
    , pos(Int(obj, QStringLiteral("pos")))
    , slevel(Int(obj, QStringLiteral("slevel")))
{
}

Danmu_ChatMessage::~Danmu_ChatMessage() = default;

Danmu_GiftMessage::Danmu_GiftMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    const QJsonObject data = Data(obj);
    roomid = Int(data, QStringLiteral("roomid"));
    nickname = Str(data, QStringLiteral("nickname"));
    count = Int(data, QStringLiteral("count"));
    type = Int(data, QStringLiteral("type"));
    gid = Int(data, QStringLiteral("gid"));
    level = Int(data, QStringLiteral("level"));
    perm = Int(data, QStringLiteral("perm"));
    guard = Int(data, QStringLiteral("guard"));
    pos = Int(data, QStringLiteral("pos"));
    slevel = Int(data, QStringLiteral("slevel"));
    gift.tid = Int(data, QStringLiteral("tid"));
    gift.id = Int(data, QStringLiteral("pid"));
    gift.coinType = gift.tid == 10001 ? 3 : 2;

    if (obj.contains(QStringLiteral("gift"))) {
        // The server named the gift itself; the description is not sent this way.
        const QJsonObject own = GetJsonObject(obj, QStringLiteral("gift"), QJsonObject());
        gift.price = Int(own, QStringLiteral("price"));
        gift.name = Str(own, QStringLiteral("name"));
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
    , count(Int(obj, QStringLiteral("count")))
{
}

Danmu_UserCountMessage::~Danmu_UserCountMessage() = default;

Danmu_FansLevelMessage::Danmu_FansLevelMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    const QJsonObject data = Data(obj);
    fanslevel = Int(data, QStringLiteral("fanslevel"));
    uid = Int(data, QStringLiteral("uid"));
    pos = Int(data, QStringLiteral("pos"));
    slevel = Int(data, QStringLiteral("slevel"));
    guard = Int(data, QStringLiteral("guard"), 0);
    stype = Int(data, QStringLiteral("stype"));
    fansname = Str(data, QStringLiteral("fansname"));
}

Danmu_FansLevelMessage::~Danmu_FansLevelMessage() = default;

Danmu_FireworksMessage::Danmu_FireworksMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , roomid(Int(obj, QStringLiteral("roomid")))
    , uid(Int(obj, QStringLiteral("uid")))
    , slevel(Int(obj, QStringLiteral("slevel")))
    , name(Str(obj, QStringLiteral("name")))
    , pos(Int(obj, QStringLiteral("pos")))
{
}

Danmu_FireworksMessage::~Danmu_FireworksMessage() = default;

Danmu_RoomGuardMessage::Danmu_RoomGuardMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    const QJsonObject data = Data(obj);
    anchornickname = Str(data, QStringLiteral("anchornickname"));
    nickname = Str(data, QStringLiteral("nickname"));
    pos = Int(data, QStringLiteral("pos"));
    slevel = Int(data, QStringLiteral("slevel"));
    level = Int(data, QStringLiteral("level"));
    uid = Int(data, QStringLiteral("uid"));
}

Danmu_RoomGuardMessage::~Danmu_RoomGuardMessage() = default;

Danmu_LiveStatusMessage::Danmu_LiveStatusMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , status(Int(obj, QStringLiteral("status")))
{
}

Danmu_LiveStatusMessage::~Danmu_LiveStatusMessage() = default;

Danmu_GagMessage::Danmu_GagMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , type(Int(obj, QStringLiteral("type")))
    , action(Int(obj, QStringLiteral("action")))
    , blockuid(Int(obj, QStringLiteral("blockuid")))
    , limit(Int(obj, QStringLiteral("limit")))
    , blockname(Str(obj, QStringLiteral("blockname")))
    , operatename(Str(obj, QStringLiteral("operatename")))
    , msg(Str(obj, QStringLiteral("msg")))
{
}

Danmu_GagMessage::~Danmu_GagMessage() = default;

Danmu_ErrorMessage::Danmu_ErrorMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , code(Int(obj, QStringLiteral("code")))
    , msg(Str(obj, QStringLiteral("msg")))
{
}

Danmu_ErrorMessage::~Danmu_ErrorMessage() = default;

Danmu_LoginRespMessage::Danmu_LoginRespMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , result(Int(obj, QStringLiteral("result")))
    , ill(Int(obj, QStringLiteral("ill")))
    , nickname(Str(obj, QStringLiteral("nickname")))
    , msg(Str(obj, QStringLiteral("msg")))
    , data(Data(obj))
{
}

Danmu_LoginRespMessage::~Danmu_LoginRespMessage() = default;

Dispatch_PublishActMessage::Dispatch_PublishActMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
    , code(Int(obj, QStringLiteral("code")))
    , msg(Str(obj, QStringLiteral("msg")))
    , version(Int(obj, QStringLiteral("version")))
    , swpType(Int(obj, QStringLiteral("swpType")))
    , rate(Int(obj, QStringLiteral("rate")))
{
    const QJsonArray urls = GetJsonArray(obj, QStringLiteral("publishUrls"), QJsonArray());
    publishUrls.reserve(urls.size());
    for (const QJsonValue& value : urls)
        publishUrls.append(value.toInt(0));
    const QJsonArray ips = GetJsonArray(obj, QStringLiteral("cdnIpsStr"), QJsonArray());
    cdnIpsStr.reserve(ips.size());
    for (const QJsonValue& value : ips)
        cdnIpsStr.append(value.toString());
}

Dispatch_PublishActMessage::~Dispatch_PublishActMessage() = default;
