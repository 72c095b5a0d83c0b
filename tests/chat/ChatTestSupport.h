#pragma once

#include "VelmarDanmuMessage.h"

#include <QJsonObject>
#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>

class ChatSimServer;
class VelmarDanmuSystem;

namespace ChatTest {

/// Points the settings and the process log at a private temporary folder (call once, before
/// anything reads a setting or logs).
void InitEnvironment();
/// Removes every chat setting written by a test.
void ClearSettings();
void SetSetting(const QString& key, const QString& value);
/// Everything logged so far.
QString LogText();
/// Releases the chat system and empties the shared store the chat client reads.
void ResetChatState();
/// Fills the chat credentials the login signs.
void SetCredentials(int uid, int gid, int timestamp, const QString& sid);
/// Starts the chat client on these servers (in this order).
void UseServers(const QList<ChatSimServer*>& servers);

/// Copies of everything the chat system emitted, in order.
struct Recorder {
    explicit Recorder(VelmarDanmuSystem* system);

    QList<Danmu_ChatMessage> chats;
    QList<Danmu_GiftMessage> gifts;
    QList<Danmu_GagMessage> gags;
    QList<Danmu_ErrorMessage> errors;
    QList<Danmu_LoginRespMessage> logins;
    QList<QJsonObject> others;
    QList<int> states;
    QStringList kinds;  ///< the signal names, in emission order

    QStringList ChatContents() const;

    /// Context of the connections; declared last, so it disconnects them before the lists go.
    QObject context;
};

} // namespace ChatTest
