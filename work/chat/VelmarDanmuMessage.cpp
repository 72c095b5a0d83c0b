/*
 * Turns each received chat object into its typed message. Each constructor hands the object to
 * Danmu_BaseMessage, which keeps it whole in `json`, then fills its own members by passing
 * ChatFields::Read an array of key and member pairs. Kinds that nest their fields under "data"
 * make two reads: first that object from the root, then their fields from it. Only the gift
 * message reads shared state, looking up its gift in VelmarBaseDataCenter::room_gift_map_.
 */
#include "VelmarDanmuMessage.h"

#include "ChatFields.h"
#include "VelmarBaseDataCenter.h"

#include <QJsonArray>

QStringList pos_level_name = {
    QStringLiteral("青铜"), QStringLiteral("白银"), QStringLiteral("黄金"),
    QStringLiteral("白金"), QStringLiteral("钻石"), QStringLiteral("大师"),
    QStringLiteral("王者"), QStringLiteral("神"), QStringLiteral("创世神"),
};

// Index 0 is an empty string, so guard level 0 shows no name; pos_level_name has no such blank
// entry.
QStringList room_guard_name = {
    QString(), QStringLiteral("平民"), QStringLiteral("剑士"),
    QStringLiteral("骑士"), QStringLiteral("伯爵"), QStringLiteral("侯爵"),
    QStringLiteral("公爵"), QStringLiteral("国王"), QStringLiteral("绅士"),
};

// Each constructor lists its fields in the byte order of their keys, the order the object keeps
// its members in, so that ChatFields::Read meets them in turn (see ChatFields.h for the rules).

Danmu_BaseMessage::Danmu_BaseMessage(const QJsonObject& obj)
    : json(obj)
{
}

Danmu_BaseMessage::~Danmu_BaseMessage() = default;

Danmu_ChatMessage::Danmu_ChatMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    // A new field goes where its key sorts bytewise: "fromname" comes before "fromuid" because 'n'
    // (0x6E) is below 'u' (0x75).
    ChatFields::Field fields[] = {
        {"content", &content}, {"fromname", &fromname},     {"fromuid", &fromuid},
        {"guard", &guard},     {"level", &level},           {"permission", &permission},
        {"pos", &pos},         {"slevel", &slevel},         {"toid", &toid},
    };
    ChatFields::Read(obj, fields);
}

Danmu_ChatMessage::~Danmu_ChatMessage() = default;

Danmu_GiftMessage::Danmu_GiftMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    QJsonObject data;
    QJsonObject own;
    // The root is searched only for "data" and "gift". The fields below are then read from "data",
    // so a top-level "count" or "pid" is ignored.
    ChatFields::Field root[] = {{"data", &data}, {"gift", &own}};
    ChatFields::Read(obj, root);
    ChatFields::Field fields[] = {
        {"count", &count}, {"gid", &gid},   {"guard", &guard},     {"level", &level},
        {"nickname", &nickname}, {"perm", &perm}, {"pid", &gift.id}, {"pos", &pos},
        {"roomid", &roomid}, {"slevel", &slevel}, {"tid", &gift.tid}, {"type", &type},
    };
    ChatFields::Read(data, fields);
    // Any tid other than 10001, including -1 when "tid" is absent, gives coinType 2.
    gift.coinType = gift.tid == 10001 ? 3 : 2;

    if (root[1].found) {
        // The server named the gift itself (an object, or read as an empty one); the description
        // is not sent this way.
        ChatFields::Field named[] = {{"name", &gift.name}, {"price", &gift.price}};
        // id, tid and coinType keep the values read from "data".
        ChatFields::Read(own, named);
        return;
    }
    // Without a "gift" object, the gift is looked up in the room's list by the "pid" value. A hit
    // replaces the whole gift, including tid and the coinType set above. A miss sets id to -1: pid
    // 55 missing from the map leaves id -1, with the tid and coinType taken from the message.
    const auto found = VelmarBaseDataCenter::room_gift_map_.constFind(gift.id);
    if (found != VelmarBaseDataCenter::room_gift_map_.constEnd())
        gift = found.value();
    else
        gift.id = -1;
}

Danmu_GiftMessage::~Danmu_GiftMessage() = default;

// No fields are read; the object is kept only in `json`.
Danmu_ToolMessage::Danmu_ToolMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
}

Danmu_ToolMessage::~Danmu_ToolMessage() = default;

Danmu_UserCountMessage::Danmu_UserCountMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    ChatFields::Field fields[] = {{"count", &count}};
    ChatFields::Read(obj, fields);
}

Danmu_UserCountMessage::~Danmu_UserCountMessage() = default;

Danmu_FansLevelMessage::Danmu_FansLevelMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    QJsonObject data;
    ChatFields::Field root[] = {{"data", &data}};
    ChatFields::Read(obj, root);
    ChatFields::Field fields[] = {
        {"fanslevel", &fanslevel}, {"fansname", &fansname}, {"guard", &guard, 0}, {"pos", &pos},
        {"slevel", &slevel},       {"stype", &stype},       {"uid", &uid},
    };
    ChatFields::Read(data, fields);
}

Danmu_FansLevelMessage::~Danmu_FansLevelMessage() = default;

Danmu_FireworksMessage::Danmu_FireworksMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    ChatFields::Field fields[] = {
        {"name", &name}, {"pos", &pos}, {"roomid", &roomid}, {"slevel", &slevel}, {"uid", &uid},
    };
    ChatFields::Read(obj, fields);
}

Danmu_FireworksMessage::~Danmu_FireworksMessage() = default;

Danmu_RoomGuardMessage::Danmu_RoomGuardMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    QJsonObject data;
    ChatFields::Field root[] = {{"data", &data}};
    ChatFields::Read(obj, root);
    ChatFields::Field fields[] = {
        {"anchornickname", &anchornickname}, {"level", &level},   {"nickname", &nickname},
        {"pos", &pos},                       {"slevel", &slevel}, {"uid", &uid},
    };
    ChatFields::Read(data, fields);
}

Danmu_RoomGuardMessage::~Danmu_RoomGuardMessage() = default;

Danmu_LiveStatusMessage::Danmu_LiveStatusMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    ChatFields::Field fields[] = {{"status", &status}};
    ChatFields::Read(obj, fields);
}

Danmu_LiveStatusMessage::~Danmu_LiveStatusMessage() = default;

Danmu_GagMessage::Danmu_GagMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    ChatFields::Field fields[] = {
        {"action", &action}, {"blockname", &blockname},     {"blockuid", &blockuid}, {"limit", &limit},
        {"msg", &msg},       {"operatename", &operatename}, {"type", &type},
    };
    ChatFields::Read(obj, fields);
}

Danmu_GagMessage::~Danmu_GagMessage() = default;

Danmu_ErrorMessage::Danmu_ErrorMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    ChatFields::Field fields[] = {{"code", &code}, {"msg", &msg}};
    ChatFields::Read(obj, fields);
}

Danmu_ErrorMessage::~Danmu_ErrorMessage() = default;

Danmu_LoginRespMessage::Danmu_LoginRespMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    // "data" takes a nested object, and "result" is the value
    // VelmarDanmuConnection::HandleLoginResp compares with 0.
    ChatFields::Field fields[] = {
        {"data", &data}, {"ill", &ill}, {"msg", &msg}, {"nickname", &nickname}, {"result", &result},
    };
    ChatFields::Read(obj, fields);
}

Danmu_LoginRespMessage::~Danmu_LoginRespMessage() = default;

Dispatch_PublishActMessage::Dispatch_PublishActMessage(const QJsonObject& obj)
    : Danmu_BaseMessage(obj)
{
    QJsonArray urls;
    QJsonArray ips;
    // The two arrays are read as QJsonArray together with the scalar fields and converted only
    // after the read; "cdnIpsStr" sorts before "code" because 'd' is below 'o'.
    ChatFields::Field fields[] = {
        {"cdnIpsStr", &ips}, {"code", &code}, {"msg", &msg},         {"publishUrls", &urls},
        {"rate", &rate},     {"swpType", &swpType}, {"version", &version},
    };
    ChatFields::Read(obj, fields);
    // Reserving first lets each vector allocate once for its whole array.
    publishUrls.reserve(urls.size());
    for (const QJsonValue& value : urls)
        publishUrls.append(value.toInt(0));
    cdnIpsStr.reserve(ips.size());
    // A non-string element becomes an empty string, which is what QJsonValue::toString returns by
    // default.
    for (const QJsonValue& value : ips)
        cdnIpsStr.append(value.toString());
}

Dispatch_PublishActMessage::~Dispatch_PublishActMessage() = default;
