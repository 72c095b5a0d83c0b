#pragma once

#include "VelmarDanmuMessage.h"
#include "velmar_work_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

/// The process-wide store of the logged-in user, the streamed room, its gifts and chat servers.
/// Static members only, never instantiated. Written and read on the host's main thread without
/// locking, except the chat packet queue, which has its own lock.
class VELMAR_WORK_EXPORT VelmarBaseDataCenter {
public:
    VelmarBaseDataCenter() = delete;

    /// Takes a whole room answer ({"code", "data"}); fills the room members and the chat server
    /// list. An answer whose "code" is not 0 changes nothing.
    static void HandleRoomJson(QJsonObject answer);
    /// Takes a whole room gift answer ({"code", "data": [...]}); rebuilds room_gift_map_. An answer
    /// whose "code" is not 0 keeps the old map.
    static void HandleGiftListJson(QJsonObject answer);
    static void HandleLoginJson(QJsonObject user); ///< login user object in; fetches room, gifts, chat credentials
    /// The login members of HandleLoginJson only, without its fetches (a caller that fetches the
    /// room, gifts and chat credentials itself, asynchronously, and hands each answer to its handler).
    static void StoreLoginUser(QJsonObject user);
    /// Takes a whole chat credentials answer ({"code", "data": {"gid", "sid", "timestamp"}}); an
    /// answer whose "code" is not 0 changes nothing.
    static void HandleDanmuInfoJson(QJsonObject answer);

    // Login (written at login)
    static int uid_;
    static QString nick_name_;
    static QString avatar_url_;
    static int room_id_;
    static QString room_url_;         ///< last path segment of the room's address
    static QString account_;
    static QString token_;            ///< session token; secret: never log it
    static QString email_;
    static QString login_ip_;         ///< the user's address as the platform saw it; sent in bans
    static int gid_;                  ///< chat guest/group id
    static QString sid_;              ///< chat session id; secret: never log it
    static int danmu_time_stamp_;     ///< timestamp of the chat credentials

    // Room (HandleRoomJson)
    static QString room_name_;
    static QString stream_id_;
    static int room_classify_id_;
    static int anchor_level_;
    static QString fens_title_;
    static bool is_viduda_open_;
    static bool is_ud_open_;
    static int logo_pos_;
    static QJsonArray danmu_servers_;  ///< [{"ip", "port", "chatroom_id", "id"}], never empty once filled

    // Gifts (HandleGiftListJson)
    static QMap<int, s_gift_info> room_gift_map_;

    // Chat packets received and not yet dispatched; guarded by danmu_packets_mutex_.
    static QList<QJsonObject> danmu_packets_;
    static QMutex danmu_packets_mutex_;

    // Stream (written by the host)
    static int cdn_;
    static QString stream_server_address_;
    static unsigned int stream_server_address_uint_;
    static int stream_server_port_;
    static QString version_;
    static QString os_version_;

    // Addresses and folders
    static QString user_app_dir_;
    static QString base_url_;           ///< web site, https, ends with "/"
    static QString http_base_url_;      ///< API base, https, ends with "/"
    static QString download_base_url_;  ///< tool-update host, http, no trailing "/"

protected:
    /// Decodes a server-list text (Base64, padding optional, of a JSON object whose "list" is the
    /// server array); falls back on the stored default list when the text yields no server.
    static QJsonArray DecodeServerList(QString text);
};
