#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

/// One gift of the room's gift list, as the platform lists it.
struct SimGift {
    int id = 0;
    int tid = 0;
    QString name;
    QString desc;
    int price = 0;
    int coinType = 0;
};

/// The simulated platform's one streamer and room: what the API half answers and what the chat half
/// expects at login. A plain value; SimApiServer keeps the current one under its lock and SimPlatform
/// hands the chat credentials to its chat servers.
struct SimRoom {
    // The streamer's account and the user object of a login answer. The token is issued at login.
    QString account = QStringLiteral("velmar_streamer");
    QString password = QStringLiteral("correct horse 7");
    int uid = 10086;
    QString nickname = QStringLiteral("维玛主播");
    QString avatar = QStringLiteral("https://img.velmar.invalid/avatar/10086.png");
    QString email = QStringLiteral("streamer@velmar.invalid");
    QString loginIp = QStringLiteral("127.0.0.1");
    QString token;           ///< session token of the last login; empty before
    QString thirdPartySid = QStringLiteral("third-party-sid-7f3a");  ///< accepted by "user/user.info"

    // The room.
    int roomId = 520;
    QString roomUrl = QStringLiteral("https://www.velmar.invalid/room/v/520");
    QString domain = QStringLiteral("velmar520");
    QString roomCode = QStringLiteral("520");
    QString videoId = QStringLiteral("v5200001");
    int gameId = 7;
    int hotsLevel = 12;
    QString fansTitle = QStringLiteral("维粉团");
    bool viduda = true;
    bool ud = false;
    int logoPos = 2;
    QString serversText;     ///< the room answer's "Servers": Base64 of {"list": [...]}; empty: no member
    QString title = QStringLiteral("今晚一起玩");
    bool live = false;
    int publishUrl = 0;

    QList<SimGift> gifts = {
        {1, 0, QStringLiteral("鲜花"), QStringLiteral("一朵小花"), 1, 1},
        {2, 0, QStringLiteral("棒棒糖"), QStringLiteral("甜甜的"), 10, 1},
        {3, 1, QStringLiteral("火箭"), QStringLiteral("飞向太空"), 5000, 2},
    };

    // Chat credentials handed out by "public/room.viewer" and checked by the chat servers.
    int gid = 4242;
    QString chatSid = QStringLiteral("chat-sid-9d2c41");
    int timestamp = 1700000000;

    /// {"blockUid", "blockName", "operateName", "createTime", "type"} entries of the block list.
    QJsonArray blocks;
    /// {"dateline", "nickname", "name", "count"} entries of the received-gift log.
    QJsonArray giftLog;

    /// The user object of a login answer (needs the token).
    QJsonObject UserObject() const;
    /// A whole room answer, {"code": 0, "data": {...}}.
    QJsonObject RoomAnswer() const;
    /// A whole gift answer, {"code": 0, "data": [...]}.
    QJsonObject GiftAnswer() const;
    /// The gift with this id, or null.
    const SimGift* Gift(int id) const;
};
