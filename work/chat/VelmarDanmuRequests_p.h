#pragma once

#include <QJsonObject>
#include <QString>

// The request objects of the chat protocol, built from VelmarBaseDataCenter at the moment of the
// call. VelmarDanmuAPI sends them through the chat system instance; the connection sends the logout
// through its own chat system.
namespace DanmuRequests {

constexpr int kLoginType = 10000;
constexpr int kLoginOutType = 10000;

QJsonObject Login(bool r);
QJsonObject LoginOut();
/// Base64 of the lowercase hex MD5 of uid, gid, salt and timestamp (decimal, UTF-8).
QString LoginSignature(int uid, int gid, const QString& salt, int timestamp);

} // namespace DanmuRequests
