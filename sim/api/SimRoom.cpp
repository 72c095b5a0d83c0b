/*
 * Builds the JSON answers the simulated API sends out of a SimRoom value: a login's user object,
 * the whole room answer, the gift-list answer, and a lookup of one gift by id. Each method reads
 * the room's fields as they are at the call, so a changed room shows up in the next answer.
 */
#include "SimRoom.h"

QJsonObject SimRoom::UserObject() const
{
    return QJsonObject{
        {QStringLiteral("uid"), uid},           {QStringLiteral("nickname"), nickname},
        {QStringLiteral("avatar"), avatar},     {QStringLiteral("roomId"), roomId},
        {QStringLiteral("roomUrl"), roomUrl},   {QStringLiteral("account"), account},
        {QStringLiteral("token"), token},       {QStringLiteral("email"), email},
        {QStringLiteral("loginIp"), loginIp},
    };
}

QJsonObject SimRoom::RoomAnswer() const
{
    QJsonObject flashvars{{QStringLiteral("LogoPos"), logoPos}};
    // With serversText empty the "Servers" member is left out entirely rather than sent as an
    // empty string, and flashvars carries only LogoPos.
    if (!serversText.isEmpty())
        flashvars.insert(QStringLiteral("Servers"), serversText);
    // The bool live goes out as the number 1 or 0, not as a JSON true or false.
    const QJsonObject data{
        {QStringLiteral("roomId"), roomId},
        {QStringLiteral("code"), roomCode},
        {QStringLiteral("domain"), domain},
        {QStringLiteral("title"), title},
        {QStringLiteral("videoId"), videoId},
        {QStringLiteral("gameId"), gameId},
        {QStringLiteral("hotsLevel"), hotsLevel},
        {QStringLiteral("fansTitle"), fansTitle},
        {QStringLiteral("isLive"), live ? 1 : 0},
        {QStringLiteral("permission"), QJsonObject{{QStringLiteral("viduda"), viduda}, {QStringLiteral("ud"), ud}}},
        {QStringLiteral("flashvars"), flashvars},
    };
    return QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), data}};
}

QJsonObject SimRoom::GiftAnswer() const
{
    QJsonArray list;
    for (const SimGift& gift : gifts) {
        // The gift's desc field is sent under the key "giftDesc".
        list.append(QJsonObject{
            {QStringLiteral("id"), gift.id},
            {QStringLiteral("tid"), gift.tid},
            {QStringLiteral("name"), gift.name},
            {QStringLiteral("giftDesc"), gift.desc},
            {QStringLiteral("price"), gift.price},
            {QStringLiteral("coinType"), gift.coinType},
        });
    }
    return QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), list}};
}

// A linear scan in list order: with duplicate ids the first match wins. The pointer refers into
// this value's gifts list, so it holds only while this SimRoom lives and its list is not changed.
const SimGift* SimRoom::Gift(int id) const
{
    for (const SimGift& gift : gifts) {
        if (gift.id == id)
            return &gift;
    }
    return nullptr;
}
