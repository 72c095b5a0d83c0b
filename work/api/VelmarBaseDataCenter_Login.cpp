// Filling the shared store after a login: the login members from the user object, then the room,
// its gifts and the chat credentials fetched through the platform API, one blocking call after
// another (the hosts fetch them asynchronously and hand each answer to the same handlers).
#include "VelmarBaseDataCenter.h"

#include "JsonReaders.h"
#include "VelmarHttpAPI.h"

void VelmarBaseDataCenter::HandleLoginJson(QJsonObject user)
{
    StoreLoginUser(user);
    if (room_id_ != 0) {
        HandleRoomJson(VelmarHttpAPI::Http_GetRoomInfo_WithRoomId(room_id_));
        HandleGiftListJson(VelmarHttpAPI::Http_GetRoomGiftList(room_id_));
    }
    if (uid_ != 0)
        HandleDanmuInfoJson(VelmarHttpAPI::Http_GetRoomDanmuInfo(uid_));
}

void VelmarBaseDataCenter::HandleDanmuInfoJson(QJsonObject answer)
{
    if (GetJsonInt(answer, QStringLiteral("code"), -1) != 0)
        return;
    const QJsonObject data = GetJsonObject(answer, QStringLiteral("data"), QJsonObject());
    gid_ = GetJsonInt(data, QStringLiteral("gid"), -1);
    sid_ = GetJsonString(data, QStringLiteral("sid"), QString());
    danmu_time_stamp_ = GetJsonInt(data, QStringLiteral("timestamp"), -1);
}

void VelmarBaseDataCenter::StoreLoginUser(QJsonObject user)
{
    uid_ = GetJsonInt(user, QStringLiteral("uid"), -1);
    nick_name_ = GetJsonString(user, QStringLiteral("nickname"), QString());
    avatar_url_ = GetJsonString(user, QStringLiteral("avatar"), QString());
    gid_ = 0;
    room_id_ = GetJsonInt(user, QStringLiteral("roomId"), -1);
    room_url_ = GetJsonString(user, QStringLiteral("roomUrl"), QString());
    account_ = GetJsonString(user, QStringLiteral("account"), QString());
    token_ = GetJsonString(user, QStringLiteral("token"), QString());
    email_ = GetJsonString(user, QStringLiteral("email"), QString());
    login_ip_ = GetJsonString(user, QStringLiteral("loginIp"), QString());

    const int slash = room_url_.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        room_url_ = room_url_.mid(slash + 1);
}
