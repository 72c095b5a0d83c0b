/*
 * Defines the store's static members and parses the platform's JSON answers into them.
 * HandleRoomJson and HandleGiftListJson each ignore an answer whose code is not 0. Otherwise they
 * overwrite their members from the answer's data and use fixed defaults for missing keys. The chat
 * server list goes through DecodeServerList, which tries the answer's own text, then the settings'
 * list, then the list stored in the library, and keeps the first that yields any server.
 */
#include "VelmarBaseDataCenter.h"

#include "ChatLog.h"
#include "ChatSettings.h"
#include "JsonReaders.h"
#include "SystemInfo.h"
#include "VelmarApiSettings.h"

#include <QJsonDocument>

int VelmarBaseDataCenter::uid_ = 0;
QString VelmarBaseDataCenter::nick_name_;
QString VelmarBaseDataCenter::avatar_url_;
int VelmarBaseDataCenter::room_id_ = 0;
QString VelmarBaseDataCenter::room_url_;
QString VelmarBaseDataCenter::account_;
QString VelmarBaseDataCenter::token_;
QString VelmarBaseDataCenter::email_;
QString VelmarBaseDataCenter::login_ip_;
int VelmarBaseDataCenter::gid_ = 0;
QString VelmarBaseDataCenter::sid_;
int VelmarBaseDataCenter::danmu_time_stamp_ = 0;

QString VelmarBaseDataCenter::room_name_;
QString VelmarBaseDataCenter::stream_id_;
int VelmarBaseDataCenter::room_classify_id_ = 0;
int VelmarBaseDataCenter::anchor_level_ = 0;
QString VelmarBaseDataCenter::fens_title_;
bool VelmarBaseDataCenter::is_viduda_open_ = false;
bool VelmarBaseDataCenter::is_ud_open_ = false;
int VelmarBaseDataCenter::logo_pos_ = 0;
QJsonArray VelmarBaseDataCenter::danmu_servers_;

QMap<int, s_gift_info> VelmarBaseDataCenter::room_gift_map_;

QList<QJsonObject> VelmarBaseDataCenter::danmu_packets_;
QMutex VelmarBaseDataCenter::danmu_packets_mutex_;

int VelmarBaseDataCenter::cdn_ = 0;
QString VelmarBaseDataCenter::stream_server_address_;
unsigned int VelmarBaseDataCenter::stream_server_address_uint_ = 0;
int VelmarBaseDataCenter::stream_server_port_ = 0;
QString VelmarBaseDataCenter::version_;
// This and the three addresses below are computed during static initialisation, before main runs.
QString VelmarBaseDataCenter::os_version_ = GetOSVersion();

QString VelmarBaseDataCenter::user_app_dir_ = QStringLiteral("\\Velmar\\");
QString VelmarBaseDataCenter::base_url_ = VelmarApiSettings::BaseUrl();
QString VelmarBaseDataCenter::http_base_url_ = VelmarApiSettings::HttpBaseUrl();
QString VelmarBaseDataCenter::download_base_url_ = VelmarApiSettings::DownloadBaseUrl();

namespace {

// Base64 text becomes JSON whose "list" array is returned. Bad JSON or a non-object ends as an
// empty array, because object() of a null document is empty.
QJsonArray ServerArrayOf(const QString& text)
{
    if (text.isEmpty())
        return QJsonArray();
    const QByteArray json = QByteArray::fromBase64(text.toLatin1());
    const QJsonObject obj = QJsonDocument::fromJson(json).object();
    return GetJsonArray(obj, QStringLiteral("list"), QJsonArray());
}

} // namespace

void VelmarBaseDataCenter::HandleRoomJson(QJsonObject answer)
{
    // A missing code reads as -1, so an answer without a code is ignored like an error.
    if (GetJsonInt(answer, QStringLiteral("code"), -1) != 0)
        return;

    const QJsonObject data = GetJsonObject(answer, QStringLiteral("data"), QJsonObject());
    // room_name_ is taken from data's "code" key.
    room_name_ = GetJsonString(data, QStringLiteral("code"), QString());
    stream_id_ = GetJsonString(data, QStringLiteral("videoId"), QString());
    // Missing ids and levels become -1, which marks them as absent.
    room_classify_id_ = GetJsonInt(data, QStringLiteral("gameId"), -1);
    anchor_level_ = GetJsonInt(data, QStringLiteral("hotsLevel"), -1);
    fens_title_ = GetJsonString(data, QStringLiteral("fansTitle"), QString());

    const QJsonObject permission = GetJsonObject(data, QStringLiteral("permission"), QJsonObject());
    is_viduda_open_ = GetJsonBool(permission, QStringLiteral("viduda"), false);
    is_ud_open_ = GetJsonBool(permission, QStringLiteral("ud"), false);

    const QJsonObject flashvars = GetJsonObject(data, QStringLiteral("flashvars"), QJsonObject());
    // A missing LogoPos gives 1, unlike the initialiser's 0.
    logo_pos_ = GetJsonInt(flashvars, QStringLiteral("LogoPos"), 1);
    // An absent or undecodable Servers string still yields a list through DecodeServerList's
    // fallbacks.
    danmu_servers_ = DecodeServerList(GetJsonString(flashvars, QStringLiteral("Servers"), QString()));

    // Debug level only, so this is silent unless the chat category's debug output is enabled.
    qCDebug(lcVelmarChat).noquote() << "VelmarBaseDataCenter::danmu_servers_ " << danmu_servers_;
}

void VelmarBaseDataCenter::HandleGiftListJson(QJsonObject answer)
{
    if (GetJsonInt(answer, QStringLiteral("code"), -1) != 0)
        return;

    // The map is cleared only after code 0, so a failed answer keeps the old gifts. A success
    // without a data array leaves the map empty.
    room_gift_map_.clear();
    const QJsonArray gifts = GetJsonArray(answer, QStringLiteral("data"), QJsonArray());
    for (const QJsonValue& value : gifts) {
        const QJsonObject item = value.toObject();
        s_gift_info gift;
        gift.id = GetJsonInt(item, QStringLiteral("id"), -1);
        gift.tid = GetJsonInt(item, QStringLiteral("tid"), -1);
        gift.name = GetJsonString(item, QStringLiteral("name"), QString());
        gift.price = GetJsonInt(item, QStringLiteral("price"), -1);
        gift.desc = GetJsonString(item, QStringLiteral("giftDesc"), QString());
        gift.coinType = GetJsonInt(item, QStringLiteral("coinType"), -1);
        // Keyed by id: a duplicate id keeps the later item, and items without an id all land under
        // -1, each overwriting the last.
        room_gift_map_.insert(gift.id, gift);
    }
}

QJsonArray VelmarBaseDataCenter::DecodeServerList(QString text)
{
    QJsonArray result = ServerArrayOf(text);
    // An empty result covers both empty text and text that decodes to no server.
    if (result.isEmpty())
        result = ServerArrayOf(ChatSettings::ServerListText());
    if (result.isEmpty()) // a replacement list in the settings that does not decode
        result = ServerArrayOf(ChatSettings::DefaultServerListText());
    // Empty only when the library's own list decodes to nothing as well.
    return result;
}
