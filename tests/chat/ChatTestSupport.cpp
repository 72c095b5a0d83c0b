/*
 * Drives the danmu system against local simulated chat servers during tests. The settings helpers
 * read and write the native user-scope store named by the ChatSettings organization and
 * application strings. ResetChatState, SetCredentials and UseServers set the static
 * VelmarBaseDataCenter fields the system reads. Rig sets up servers, then credentials, then the
 * singleton system and a Recorder that logs emitted signals, and tears them down roughly in
 * reverse. WaitLoggedIn polls until both the chosen server and the system report a finished login.
 */
#include "ChatTestSupport.h"

#include "ChatSettings.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "VelmarDanmuConnection.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTest>

namespace {

// Each call opens a fresh QSettings on the same store, so test helpers touch the keys the code
// under test uses.
QSettings Settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(ChatSettings::kOrganization),
                     QString::fromLatin1(ChatSettings::kApplication));
}

} // namespace

void ChatTest::ClearSettings()
{
    QSettings settings = Settings();
    settings.clear();
    // sync writes the change to permanent storage at once, so a system created later reads the new
    // values.
    settings.sync();
}

void ChatTest::SetSetting(const QString& key, const QString& value)
{
    QSettings settings = Settings();
    settings.setValue(key, value);
    settings.sync();
}

void ChatTest::ResetChatState()
{
    // The singleton is released before the static fields are reset, so the next Instance call
    // builds a new system on the cleared state.
    Singleton<VelmarDanmuSystem>::Release();
    VelmarTest::ClearLog();
    using DC = VelmarBaseDataCenter;
    DC::danmu_packets_.clear();
    DC::danmu_servers_ = QJsonArray();
    DC::room_gift_map_.clear();
    // Zero ids and empty strings are the baseline that SetCredentials and UseServers later
    // overwrite.
    DC::uid_ = 0;
    DC::gid_ = 0;
    DC::danmu_time_stamp_ = 0;
    DC::sid_.clear();
    DC::room_id_ = 0;
    DC::nick_name_.clear();
    DC::login_ip_.clear();
}

void ChatTest::SetCredentials(int uid, int gid, int timestamp, const QString& sid)
{
    VelmarBaseDataCenter::uid_ = uid;
    VelmarBaseDataCenter::gid_ = gid;
    VelmarBaseDataCenter::danmu_time_stamp_ = timestamp;
    VelmarBaseDataCenter::sid_ = sid;
}

void ChatTest::UseServers(const QList<ChatSimServer*>& servers)
{
    // ServerList converts the simulated servers into the JSON array form that danmu_servers_
    // holds.
    VelmarBaseDataCenter::danmu_servers_ = ChatSimServer::ServerList(servers);
}

ChatTest::Recorder::Recorder(VelmarDanmuSystem* system)
{
    // Every handler appends to kinds in arrival order, so tests can check the sequence across
    // message types. Only chat, gift, gag, error, login-response and other messages keep their
    // payloads. Using context as the receiver disconnects these lambdas when the Recorder is
    // destroyed.
    QObject::connect(system, &VelmarDanmuSystem::ReceiveChatMessage, &context, [this](Danmu_ChatMessage& m) {
        chats.append(m);
        kinds.append(QStringLiteral("chat"));
    });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveGiftMessage, &context, [this](Danmu_GiftMessage& m) {
        gifts.append(m);
        kinds.append(QStringLiteral("gift"));
    });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveToolMessage, &context,
                     [this](Danmu_ToolMessage&) { kinds.append(QStringLiteral("tool")); });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveUserCountMessage, &context,
                     [this](Danmu_UserCountMessage&) { kinds.append(QStringLiteral("usercount")); });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveFansLevelMessage, &context,
                     [this](Danmu_FansLevelMessage&) { kinds.append(QStringLiteral("fanslevel")); });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveFireworksMessage, &context,
                     [this](Danmu_FireworksMessage&) { kinds.append(QStringLiteral("fireworks")); });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveRoomGuardMessage, &context,
                     [this](Danmu_RoomGuardMessage&) { kinds.append(QStringLiteral("roomguard")); });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveLiveStatusMessage, &context,
                     [this](Danmu_LiveStatusMessage&) { kinds.append(QStringLiteral("live")); });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveGagMessage, &context, [this](Danmu_GagMessage& m) {
        gags.append(m);
        kinds.append(QStringLiteral("gag"));
    });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveErrorMessage, &context, [this](Danmu_ErrorMessage& m) {
        errors.append(m);
        kinds.append(QStringLiteral("error"));
    });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveLoginRespMessage, &context, [this](Danmu_LoginRespMessage& m) {
        logins.append(m);
        kinds.append(QStringLiteral("loginresp"));
    });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveDispatchPublishMessage, &context,
                     [this](Dispatch_PublishActMessage&) { kinds.append(QStringLiteral("publishact")); });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveOtherMessage, &context, [this](QJsonObject m) {
        others.append(m);
        kinds.append(QStringLiteral("other"));
    });
    // WaitLoggedIn reads the last entry of states, expecting 3 after login.
    QObject::connect(system, &VelmarDanmuSystem::StatusChange, &context, [this](int s) { states.append(s); });
}

// Keeps receipt order, e.g. chats "a" then "b" give ["a", "b"].
QStringList ChatTest::Recorder::ChatContents() const
{
    QStringList out;
    for (const Danmu_ChatMessage& m : chats)
        out.append(m.content);
    return out;
}

ChatTest::Rig::Rig(int server_count, int uid, int gid, int timestamp)
{
    for (int i = 0; i < server_count; ++i) {
        // All servers listen before UseServers builds the list and before the system exists, so
        // the list the system reads is complete.
        auto* server = new ChatSimServer();
        server->Listen();
        servers_.append(server);
    }
    UseServers(servers_);
    // The sid is derived from uid, e.g. uid 42 gives "sid-42".
    SetCredentials(uid, gid, timestamp, QStringLiteral("sid-%1").arg(uid));
    VelmarBaseDataCenter::nick_name_ = QStringLiteral("主播Anchor");
    // The Recorder is attached right after the system is fetched and before Start, so status
    // changes from Start are captured.
    system_ = Singleton<VelmarDanmuSystem>::Instance(true);
    recorder_ = new Recorder(system_);
}

ChatTest::Rig::~Rig()
{
    Singleton<VelmarDanmuSystem>::Release();
    delete recorder_;
    qDeleteAll(servers_);
    // Runs pending deleteLater calls now, so deferred objects are gone before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    VelmarBaseDataCenter::danmu_packets_.clear();
}

bool ChatTest::Rig::StartAndLogin(int server)
{
    system_->Start();
    // Start is expected to produce exactly one accepted session on the given server.
    return WaitLoggedIn(server, 1);
}

bool ChatTest::Rig::WaitLoggedIn(int server, int sessions, int timeout_ms)
{
    ChatSimServer* s = servers_.at(server);
    return QTest::qWaitFor(
        [&] {
            // The server must have accepted exactly `sessions` connections, and its newest session
            // must be logged in. The system status and the last recorded status must both be 3.
            // qWaitFor processes events between checks and returns false on timeout.
            return s->AcceptedCount() == sessions && s->LastSession()->LoggedIn() && system_->GetStatus() == 3
                   && !recorder_->states.isEmpty() && recorder_->states.last() == 3;
        },
        timeout_ms);
}

ChatSimSession* ChatTest::Rig::Session(int server) const
{
    // Returns the most recently accepted session, so after a reconnect it is the new one.
    return servers_.at(server)->LastSession();
}
