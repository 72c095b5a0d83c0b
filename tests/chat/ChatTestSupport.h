#pragma once

#include "VelmarDanmuMessage.h"

#include <QJsonObject>
#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>

class ChatSimServer;
class ChatSimSession;
class VelmarDanmuSystem;

namespace ChatTest {

// The private settings folder and log come from VelmarTest::UsePrivateEnvironment().

/// Removes every chat setting written by a test.
void ClearSettings();
void SetSetting(const QString& key, const QString& value);
/// Releases the chat system, empties the shared store the chat client reads and the log.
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

/// Simulated chat servers on loopback, the chat system pointed at them, and a recorder of what it
/// emits. Destroying the rig releases the chat system before the servers.
class Rig {
public:
    explicit Rig(int server_count, int uid = 1001, int gid = 2002, int timestamp = 1700000000);
    ~Rig();

    ChatSimServer* Server(int i) const { return servers_.at(i); }
    VelmarDanmuSystem* System() const { return system_; }
    Recorder& Record() { return *recorder_; }
    /// Starts the chat system; true once server `server` has a logged-in session and state 3 is reached.
    bool StartAndLogin(int server = 0);
    /// True once server `server` has `sessions` connections and the last one is logged in.
    bool WaitLoggedIn(int server, int sessions = 1, int timeout_ms = 10000);
    /// The last session of a server (null when none).
    ChatSimSession* Session(int server) const;

private:
    QList<ChatSimServer*> servers_;
    VelmarDanmuSystem* system_;
    Recorder* recorder_;
};

} // namespace ChatTest
