#pragma once
// Every field of every received message class built from one object, as text: for the checks that
// the one-pass field reader gives exactly what the per-field readers give (tst_velmardanmumessage,
// fuzz_chatmessages). Header only, so that the fuzz target's tree can use it too.

#include "ChatFields.h"
#include "VelmarDanmuMessage.h"

#include <QJsonDocument>
#include <QStringList>

namespace MessageFieldsDetail {

inline QString Text(const QString& s)
{
    // Null and empty are both "empty" to a listener, but a reader should not turn one into the other.
    return s.isNull() ? QStringLiteral("(null)") : QLatin1Char('"') + s + QLatin1Char('"');
}
inline QString Text(int v) { return QString::number(v); }
inline QString Text(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
inline QString Text(const s_gift_info& g)
{
    return QStringLiteral("{%1 %2 %3 %4 %5 %6}")
        .arg(Text(g.id), Text(g.tid), Text(g.name), Text(g.price), Text(g.desc), Text(g.coinType));
}
template <typename T>
QString Text(const QVector<T>& values)
{
    QStringList items;
    for (const T& v : values)
        items << Text(v);
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace MessageFieldsDetail

/// "Class.field=value" for each field of each class (the json member is the object itself).
inline QStringList MessageFields(const QJsonObject& obj)
{
    using MessageFieldsDetail::Text;
    QStringList out;
#define VELMAR_FIELD(cls, var, field) out << QStringLiteral(#cls "." #field "=") + Text(var.field)
    const Danmu_ChatMessage chat(obj);
    VELMAR_FIELD(Chat, chat, content);
    VELMAR_FIELD(Chat, chat, fromname);
    VELMAR_FIELD(Chat, chat, fromuid);
    VELMAR_FIELD(Chat, chat, toid);
    VELMAR_FIELD(Chat, chat, level);
    VELMAR_FIELD(Chat, chat, permission);
    VELMAR_FIELD(Chat, chat, guard);
    VELMAR_FIELD(Chat, chat, pos);
    VELMAR_FIELD(Chat, chat, slevel);
    const Danmu_GiftMessage gift(obj);
    VELMAR_FIELD(Gift, gift, roomid);
    VELMAR_FIELD(Gift, gift, nickname);
    VELMAR_FIELD(Gift, gift, level);
    VELMAR_FIELD(Gift, gift, perm);
    VELMAR_FIELD(Gift, gift, guard);
    VELMAR_FIELD(Gift, gift, pos);
    VELMAR_FIELD(Gift, gift, slevel);
    VELMAR_FIELD(Gift, gift, count);
    VELMAR_FIELD(Gift, gift, type);
    VELMAR_FIELD(Gift, gift, gid);
    VELMAR_FIELD(Gift, gift, gift);
    const Danmu_UserCountMessage count(obj);
    VELMAR_FIELD(UserCount, count, count);
    const Danmu_FansLevelMessage fans(obj);
    VELMAR_FIELD(FansLevel, fans, fanslevel);
    VELMAR_FIELD(FansLevel, fans, uid);
    VELMAR_FIELD(FansLevel, fans, pos);
    VELMAR_FIELD(FansLevel, fans, slevel);
    VELMAR_FIELD(FansLevel, fans, guard);
    VELMAR_FIELD(FansLevel, fans, stype);
    VELMAR_FIELD(FansLevel, fans, fansname);
    const Danmu_FireworksMessage fire(obj);
    VELMAR_FIELD(Fireworks, fire, roomid);
    VELMAR_FIELD(Fireworks, fire, uid);
    VELMAR_FIELD(Fireworks, fire, slevel);
    VELMAR_FIELD(Fireworks, fire, name);
    VELMAR_FIELD(Fireworks, fire, pos);
    const Danmu_RoomGuardMessage guard(obj);
    VELMAR_FIELD(RoomGuard, guard, anchornickname);
    VELMAR_FIELD(RoomGuard, guard, nickname);
    VELMAR_FIELD(RoomGuard, guard, pos);
    VELMAR_FIELD(RoomGuard, guard, slevel);
    VELMAR_FIELD(RoomGuard, guard, level);
    VELMAR_FIELD(RoomGuard, guard, uid);
    const Danmu_LiveStatusMessage live(obj);
    VELMAR_FIELD(LiveStatus, live, status);
    const Danmu_GagMessage gag(obj);
    VELMAR_FIELD(Gag, gag, type);
    VELMAR_FIELD(Gag, gag, action);
    VELMAR_FIELD(Gag, gag, blockuid);
    VELMAR_FIELD(Gag, gag, limit);
    VELMAR_FIELD(Gag, gag, blockname);
    VELMAR_FIELD(Gag, gag, operatename);
    VELMAR_FIELD(Gag, gag, msg);
    const Danmu_ErrorMessage error(obj);
    VELMAR_FIELD(Error, error, code);
    VELMAR_FIELD(Error, error, msg);
    const Danmu_LoginRespMessage login(obj);
    VELMAR_FIELD(LoginResp, login, result);
    VELMAR_FIELD(LoginResp, login, ill);
    VELMAR_FIELD(LoginResp, login, nickname);
    VELMAR_FIELD(LoginResp, login, msg);
    VELMAR_FIELD(LoginResp, login, data);
    const Dispatch_PublishActMessage act(obj);
    VELMAR_FIELD(PublishAct, act, code);
    VELMAR_FIELD(PublishAct, act, msg);
    VELMAR_FIELD(PublishAct, act, version);
    VELMAR_FIELD(PublishAct, act, swpType);
    VELMAR_FIELD(PublishAct, act, publishUrls);
    VELMAR_FIELD(PublishAct, act, cdnIpsStr);
    VELMAR_FIELD(PublishAct, act, rate);
#undef VELMAR_FIELD
    return out;
}

/// The fields as the one-pass reader gives them and as the per-field readers give them.
inline void MessageFieldsBothWays(const QJsonObject& obj, QStringList* one_pass, QStringList* per_field)
{
    ChatFields::ForcePerField(true);
    *per_field = MessageFields(obj);
    ChatFields::ForcePerField(false);
    *one_pass = MessageFields(obj);
}
