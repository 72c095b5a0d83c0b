/*
 * Builds the JSON request objects the client sends to the chat server and passes each one, with a
 * frame type, to the chat system singleton's DanmuSend through the local Send. DanmuRequests makes
 * the login and logout objects, which VelmarDanmuConnection::Close also uses to send its logout
 * through its own chat system; the other requests are built inline. Values come from the arguments
 * and from VelmarBaseDataCenter's static fields as they stand at call time, so those fields must
 * be set before a request is made.
 */
#include "VelmarDanmuAPI.h"

#include "ChatLog.h"
#include "ChatSettings.h"
#include "CMD5.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuRequests_p.h"
#include "VelmarDanmuSystem.h"

#include <QJsonObject>

using DC = VelmarBaseDataCenter;

namespace {

// Every request in this file goes through here, using the same Instance(true) that
// VelmarDanmuConnection falls back to when it is given no chat system.
void Send(int type, const QJsonObject& obj)
{
    Singleton<VelmarDanmuSystem>::Instance(true)->DanmuSend(type, obj);
}

} // namespace

// Joins the decimal uid, the decimal gid, the salt and the decimal timestamp with no separator,
// runs GetMD5 over the UTF-8 bytes and base64-encodes the digest; for uid 12, gid 3, salt "ab" and
// timestamp 100 the hashed text is "123ab100".
QString DanmuRequests::LoginSignature(int uid, int gid, const QString& salt, int timestamp)
{
    const QString text = QString::number(uid) + QString::number(gid) + salt + QString::number(timestamp);
    return QString::fromLatin1(GetMD5(text.toUtf8()).toBase64());
}

QJsonObject DanmuRequests::Login(bool r)
{
    // "ssid" is computed from the same DC::uid_, DC::gid_ and DC::danmu_time_stamp_ that fill the
    // uid, gid and timestamp keys of this object, so the signature matches the fields sent beside
    // it.
    QJsonObject obj{
        {QStringLiteral("cmdid"), QStringLiteral("loginreq")},
        {QStringLiteral("roomid"), DC::room_id_},
        {QStringLiteral("nickname"), DC::nick_name_},
        {QStringLiteral("t"), 0},
        {QStringLiteral("fx"), 0},
        {QStringLiteral("thirdacount"), QString()},
        {QStringLiteral("fhost"), QStringLiteral("velmar.tool")},
        {QStringLiteral("gid"), DC::gid_},
        {QStringLiteral("timestamp"), DC::danmu_time_stamp_},
        {QStringLiteral("uid"), DC::uid_},
        {QStringLiteral("sid"), DC::sid_},
        {QStringLiteral("ver"), 12},
        {QStringLiteral("ssid"),
         LoginSignature(DC::uid_, DC::gid_, ChatSettings::LoginSalt(), DC::danmu_time_stamp_)},
    };
    // When r is false the key is left out entirely, not sent as 0.
    if (r)
        obj.insert(QStringLiteral("r"), 1);
    return obj;
}

QJsonObject DanmuRequests::LoginOut()
{
    return QJsonObject{{QStringLiteral("cmdid"), QStringLiteral("logout")}};
}

void VelmarDanmuAPI::Danmu_Login(bool r)
{
    Send(DanmuRequests::kLoginType, DanmuRequests::Login(r));
}

void VelmarDanmuAPI::Danmu_LoginOut()
{
    Send(DanmuRequests::kLoginOutType, DanmuRequests::LoginOut());
}

void VelmarDanmuAPI::Danmu_SendChatMessage(QString content)
{
    Send(10000, QJsonObject{
                    {QStringLiteral("cmdid"), QStringLiteral("chatmessage")},
                    {QStringLiteral("content"), content},
                    {QStringLiteral("showmedal"), 1},
                    {QStringLiteral("speakinroom"), 0},
                    {QStringLiteral("toid"), 0},
                    {QStringLiteral("usexuanzi"), 0},
                });
}

void VelmarDanmuAPI::Danmu_BlockUser(QString name, int uid, int action, QString msg)
{
    // "ip" carries this client's own DC::login_ip_, while the viewer being blocked is named by
    // both `name` and `uid`.
    Send(10000, QJsonObject{
                    {QStringLiteral("cmdid"), QStringLiteral("blockuser")},
                    {QStringLiteral("action"), action},
                    {QStringLiteral("ip"), DC::login_ip_},
                    {QStringLiteral("msg"), msg},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("type"), 1},
                    {QStringLiteral("uid"), uid},
                });
}

void VelmarDanmuAPI::Danmu_GetDefaultPeopleNum()
{
    // The frame types used in this file are 1000, 10000 and 10031;
    // VelmarDanmuConnection::WriteSocket logs and drops any type outside its own list.
    Send(1000, QJsonObject{
                   {QStringLiteral("cmdid"), QStringLiteral("getdefaultuc")},
                   {QStringLiteral("vod"), 0},
                   {QStringLiteral("roomid"), DC::room_id_},
               });
}

void VelmarDanmuAPI::Danmu_Svrisokreq()
{
    Send(1000, QJsonObject{{QStringLiteral("cmdid"), QStringLiteral("svrisokreq")}});
}

// Only the frame statistics come from the caller; every other field is read from
// VelmarBaseDataCenter, and the server address is cast to qint64 before it goes into the JSON
// value.
void VelmarDanmuAPI::Danmu_PublisherReport(int lostFrameNum, int totalFrameLength, int rpWid, int rpHei,
                                           int bitRate, int rate, int extra, int frame)
{
    Q_UNUSED(extra)
    const QJsonObject obj{
        {QStringLiteral("cmdid"), QStringLiteral("PublisherReport")},
        {QStringLiteral("uId"), DC::uid_},
        {QStringLiteral("gId"), DC::gid_},
        {QStringLiteral("roomId"), DC::room_id_},
        {QStringLiteral("gameId"), DC::room_classify_id_},
        {QStringLiteral("videoId"), DC::stream_id_},
        {QStringLiteral("cdnKey"), DC::cdn_},
        {QStringLiteral("cdnIp"), qint64(DC::stream_server_address_uint_)},
        {QStringLiteral("cdnIpStr"), DC::stream_server_address_},
        {QStringLiteral("rate"), rate},
        {QStringLiteral("bitRate"), bitRate},
        {QStringLiteral("frame"), frame},
        {QStringLiteral("rpWid"), rpWid},
        {QStringLiteral("rpHei"), rpHei},
        {QStringLiteral("lostFrameNum"), lostFrameNum},
        {QStringLiteral("totalFrameLength"), totalFrameLength},
        {QStringLiteral("version"), 0},
        {QStringLiteral("netEnv"), 0},
        {QStringLiteral("deviceInfo"), DC::os_version_},
        {QStringLiteral("publisher"), 1},
    };
    // The whole report is logged at debug level; it holds neither sid nor ssid, the two keys the
    // connection masks in its log lines.
    qCDebug(lcVelmarChat) << "PublisherReport:" << obj;
    Send(10031, obj);
}

void VelmarDanmuAPI::Danmu_SendPublisherState(int roomId, int gameId, QString videoId, int state)
{
    // The state is sent wrapped: an outer "authorReq" object carries the "PublisherPushState"
    // object under "data", and every value comes from the arguments, none from
    // VelmarBaseDataCenter.
    Send(10000, QJsonObject{
                    {QStringLiteral("cmdid"), QStringLiteral("authorReq")},
                    {QStringLiteral("data"),
                     QJsonObject{
                         {QStringLiteral("cmdid"), QStringLiteral("PublisherPushState")},
                         {QStringLiteral("roomId"), roomId},
                         {QStringLiteral("gameId"), gameId},
                         {QStringLiteral("videoId"), videoId},
                         {QStringLiteral("state"), state},
                     }},
                });
}
