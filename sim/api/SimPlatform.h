#pragma once

#include "SimApiServer.h"
#include "SimCaptchaServer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ChatSimServer;
class ChatSimSession;

/// The whole simulated platform in one object, for tests and the demo: the web API (SimApiServer)
/// and one or more chat servers (ChatSimServer) around one SimRoom. The room answer lists the chat
/// servers as its "Servers", and the chat servers accept exactly the chat credentials that
/// "public/room.viewer" hands out, so a client pointed at the platform needs nothing else:
/// Http_Login -> HandleLoginJson -> VelmarDanmuSystem::Start() ends logged in.
///
/// Lives on the GUI thread (the chat servers are Qt objects); the API answers on its own threads.
///
///     SimPlatform platform(/*https*/ true, /*chat servers*/ 2);
///     platform.Start();
///     platform.ConfigureClient();                 // settings + store + trusted CA
///     auto login = VelmarHttpAPI::Http_Login(platform.Room().account, platform.Room().password);
///     VelmarBaseDataCenter::HandleLoginJson(login["data"].toObject());
///     Singleton<VelmarDanmuSystem>::Instance(true)->Start();   // reaches state 3
///     platform.SendChatLine(30001, "viewer", "hello");
class SimPlatform : public QObject {
    Q_OBJECT
public:
    explicit SimPlatform(bool https = false, int chatServers = 1, QObject* parent = nullptr);
    ~SimPlatform() override;

    /// Starts the chat servers and the API and ties them to the room. False when a port could not be had.
    bool Start();
    void Stop();

    SimApiServer& Api() { return *api_; }
    /// The captcha vendor of this platform (started with it, sharing its captcha key): point the
    /// client's captcha host (CaptchaSettings::kStaticHostKey) at Captcha().Host().
    SimCaptchaServer& Captcha() { return *captcha_; }
    QList<ChatSimServer*> ChatServers() const { return chat_servers_; }

    SimRoom Room() const { return api_->room(); }
    /// Changes the room; the chat servers' login check follows the new credentials.
    void UpdateRoom(const std::function<void(SimRoom&)>& change);

    /// Points the kit at this platform: writes the five addresses into the tool's settings
    /// (VelmarRegedits(VelmarRegedits::kToolName), keys of VelmarApiSettings), loads them into
    /// VelmarBaseDataCenter, and for HTTPS adds the platform's CA to the default SSL configuration.
    /// Where the settings live is the caller's choice (XDG_CONFIG_HOME, QSettings::setPath).
    void ConfigureClient();
    /// Adds a CA (PEM) to QSslConfiguration::defaultConfiguration()'s trusted CAs.
    static void TrustCa(const std::string& pem);

    /// The newest chat session that has logged in, or null.
    ChatSimSession* StreamerSession() const;
    /// A chat line from a viewer to every logged-in session.
    void SendChatLine(int fromuid, const QString& fromname, const QString& content);
    /// A gift of the room's list (by id) from a viewer to every logged-in session; the message
    /// names only the gift id, so the client looks name and price up in its gift list. A gift of the
    /// list also enters the room's received-gift log with the current time.
    void SendGift(const QString& nickname, int giftId, int count);

    /// Every chat server crashes at once (listeners closed, connections reset, as when the chat
    /// service dies) and comes back on the same ports after `downMs`.
    void CrashChat(int downMs);
    /// How many times CrashChat ran.
    int ChatCrashes() const { return chat_crashes_; }

    /// Time stamps of the block list and the gift log ("yyyy-MM-dd HH:mm:ss", local time).
    static QString Now();

private:
    void ApplyChatPolicy(const SimRoom& room);
    /// A ban (action 1) or release (action 0) a chat session took: the room's block list follows it.
    void HandleBlockRequest(const QJsonObject& request, const QString& operatorName);

    std::unique_ptr<SimApiServer> api_;
    std::unique_ptr<SimCaptchaServer> captcha_;
    QList<ChatSimServer*> chat_servers_;
    int chat_crashes_ = 0;
};
