#pragma once

#include "velmar_work_export.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// The received chat messages, one value class per kind of "cmdid". Each keeps the whole received
// object in `json` and reads its own fields from it (integers default to -1, strings to empty,
// unless a field says otherwise). The chat system passes them by reference to its listeners for
// the time of one signal: a listener copies what it keeps.

/// A gift of the room's gift list (VelmarBaseDataCenter::room_gift_map_) or of a gift message.
struct VELMAR_WORK_EXPORT s_gift_info {
    int id = -1;
    int tid = -1;       ///< gift type id; 10001 marks gifts paid in the second currency
    QString name;
    int price = -1;
    QString desc;
    int coinType = -1;  ///< currency kind
};

/// Display names of the position levels 0..8 and of the room guard levels 0..8.
VELMAR_WORK_EXPORT extern QStringList pos_level_name;
VELMAR_WORK_EXPORT extern QStringList room_guard_name;

class VELMAR_WORK_EXPORT Danmu_BaseMessage {
public:
    explicit Danmu_BaseMessage(const QJsonObject& obj);
    Danmu_BaseMessage(const Danmu_BaseMessage&) = default;
    Danmu_BaseMessage& operator=(const Danmu_BaseMessage&) = default;
    virtual ~Danmu_BaseMessage();

    QJsonObject json;  ///< the object as received
};

/// "chatmessage": a chat line of the room.
class VELMAR_WORK_EXPORT Danmu_ChatMessage : public Danmu_BaseMessage {
public:
    explicit Danmu_ChatMessage(const QJsonObject& obj);
    Danmu_ChatMessage(const Danmu_ChatMessage&) = default;
    Danmu_ChatMessage& operator=(const Danmu_ChatMessage&) = default;
    ~Danmu_ChatMessage() override;

    QString content;
    QString fromname;
    int fromuid;
    int toid;
    int level;
    int permission;
    int guard;
    int pos;
    int slevel;
};

/// "Gift.Display" / "Prop.Display": a gift sent in the room. Fields come from the "data" object;
/// `gift` is completed from the message's own "gift" object or from the room's gift list.
class VELMAR_WORK_EXPORT Danmu_GiftMessage : public Danmu_BaseMessage {
public:
    explicit Danmu_GiftMessage(const QJsonObject& obj);
    Danmu_GiftMessage(const Danmu_GiftMessage&) = default;
    Danmu_GiftMessage& operator=(const Danmu_GiftMessage&) = default;
    ~Danmu_GiftMessage() override;

    int roomid;
    QString nickname;
    int level;
    int perm;
    int guard;
    int pos;
    int slevel;
    int count;
    int type;
    int gid;
    s_gift_info gift;
};

/// "toolmsg" (received messages of this kind are dropped; the class exists for the signal).
class VELMAR_WORK_EXPORT Danmu_ToolMessage : public Danmu_BaseMessage {
public:
    explicit Danmu_ToolMessage(const QJsonObject& obj);
    Danmu_ToolMessage(const Danmu_ToolMessage&) = default;
    Danmu_ToolMessage& operator=(const Danmu_ToolMessage&) = default;
    ~Danmu_ToolMessage() override;
};

/// "getuc": the audience count.
class VELMAR_WORK_EXPORT Danmu_UserCountMessage : public Danmu_BaseMessage {
public:
    explicit Danmu_UserCountMessage(const QJsonObject& obj);
    Danmu_UserCountMessage(const Danmu_UserCountMessage&) = default;
    Danmu_UserCountMessage& operator=(const Danmu_UserCountMessage&) = default;
    ~Danmu_UserCountMessage() override;

    int count;
};

/// "notefanslevel": a viewer's fan level changed. Fields come from "data"; `guard` defaults to 0.
class VELMAR_WORK_EXPORT Danmu_FansLevelMessage : public Danmu_BaseMessage {
public:
    explicit Danmu_FansLevelMessage(const QJsonObject& obj);
    Danmu_FansLevelMessage(const Danmu_FansLevelMessage&) = default;
    Danmu_FansLevelMessage& operator=(const Danmu_FansLevelMessage&) = default;
    ~Danmu_FansLevelMessage() override;

    int fanslevel;
    int uid;
    int pos;
    int slevel;
    int guard;
    int stype;
    QString fansname;
};

/// "firebro": fireworks in the room.
class VELMAR_WORK_EXPORT Danmu_FireworksMessage : public Danmu_BaseMessage {
public:
    explicit Danmu_FireworksMessage(const QJsonObject& obj);
    Danmu_FireworksMessage(const Danmu_FireworksMessage&) = default;
    Danmu_FireworksMessage& operator=(const Danmu_FireworksMessage&) = default;
    ~Danmu_FireworksMessage() override;

    int roomid;
    int uid;
    int slevel;
    QString name;
    int pos;
};

/// "roomguard": a viewer became a guard of the room. Fields come from "data".
class VELMAR_WORK_EXPORT Danmu_RoomGuardMessage : public Danmu_BaseMessage {
public:
    explicit Danmu_RoomGuardMessage(const QJsonObject& obj);
    Danmu_RoomGuardMessage(const Danmu_RoomGuardMessage&) = default;
    Danmu_RoomGuardMessage& operator=(const Danmu_RoomGuardMessage&) = default;
    ~Danmu_RoomGuardMessage() override;

    QString anchornickname;
    QString nickname;
    int pos;
    int slevel;
    int level;
    int uid;
};

/// "live": the room's live state.
class VELMAR_WORK_EXPORT Danmu_LiveStatusMessage : public Danmu_BaseMessage {
public:
    explicit Danmu_LiveStatusMessage(const QJsonObject& obj);
    Danmu_LiveStatusMessage(const Danmu_LiveStatusMessage&) = default;
    Danmu_LiveStatusMessage& operator=(const Danmu_LiveStatusMessage&) = default;
    ~Danmu_LiveStatusMessage() override;

    int status;
};

/// "blockusernotify": a viewer was banned or released.
class VELMAR_WORK_EXPORT Danmu_GagMessage : public Danmu_BaseMessage {
public:
    explicit Danmu_GagMessage(const QJsonObject& obj);
    Danmu_GagMessage(const Danmu_GagMessage&) = default;
    Danmu_GagMessage& operator=(const Danmu_GagMessage&) = default;
    ~Danmu_GagMessage() override;

    int type;
    int action;
    int blockuid;
    int limit;
    QString blockname;
    QString operatename;
    QString msg;
};

/// "error": the server reports an error; code 0 means none.
class VELMAR_WORK_EXPORT Danmu_ErrorMessage : public Danmu_BaseMessage {
public:
    explicit Danmu_ErrorMessage(const QJsonObject& obj);
    Danmu_ErrorMessage(const Danmu_ErrorMessage&) = default;
    Danmu_ErrorMessage& operator=(const Danmu_ErrorMessage&) = default;
    ~Danmu_ErrorMessage() override;

    int code;
    QString msg;
};

/// "loginresp": the answer to the login request; result 0 means logged in.
class VELMAR_WORK_EXPORT Danmu_LoginRespMessage : public Danmu_BaseMessage {
public:
    explicit Danmu_LoginRespMessage(const QJsonObject& obj);
    Danmu_LoginRespMessage(const Danmu_LoginRespMessage&) = default;
    Danmu_LoginRespMessage& operator=(const Danmu_LoginRespMessage&) = default;
    ~Danmu_LoginRespMessage() override;

    int result;
    int ill;
    QString nickname;
    QString msg;
    QJsonObject data;  ///< the "data" object, empty when absent
};

/// "PublisherAct": the dispatcher tells the publisher where and how to push.
class VELMAR_WORK_EXPORT Dispatch_PublishActMessage : public Danmu_BaseMessage {
public:
    explicit Dispatch_PublishActMessage(const QJsonObject& obj);
    Dispatch_PublishActMessage(const Dispatch_PublishActMessage&) = default;
    Dispatch_PublishActMessage& operator=(const Dispatch_PublishActMessage&) = default;
    ~Dispatch_PublishActMessage() override;

    int code;
    QString msg;
    int version;
    int swpType;
    QVector<int> publishUrls;     ///< elements that are not numbers read as 0
    QVector<QString> cdnIpsStr;
    int rate;
};
