#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

/// Server messages as the platform's chat servers send them, for scripts, tests and the demo room.
namespace ChatSimMessages {

QJsonObject ChatLine(int fromuid, const QString& fromname, const QString& content, int level = 5);
/// A gift display; with `with_gift_object` the server names the gift itself ("gift": {name, price}),
/// otherwise the client looks the gift id up in the room's gift list.
QJsonObject Gift(int roomid, const QString& nickname, int gift_id, int tid, int count,
                 bool with_gift_object = false, const QString& gift_name = QString(), int price = 0);
QJsonObject UserCount(int count);
QJsonObject LiveStatus(int status);
QJsonObject FansLevel(int uid, int fanslevel, const QString& fansname);
QJsonObject RoomGuard(int uid, const QString& nickname, const QString& anchornickname, int level);
QJsonObject Fireworks(int roomid, int uid, const QString& name);
QJsonObject Error(int code, const QString& msg);
QJsonObject LoginResp(int result, const QString& nickname, const QString& msg);
QJsonObject BlockNotify(int type, int action, int blockuid, int limit, const QString& blockname,
                        const QString& operatename, const QString& msg);

/// The `index`-th of a varied, realistic stream (mostly chat lines in mixed Chinese and Latin text,
/// some gifts and audience counts), the same for the same index.
QJsonObject Realistic(int index);

} // namespace ChatSimMessages
