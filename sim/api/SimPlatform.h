#pragma once

#include "SimApiServer.h"
#include "SimCaptchaServer.h"
#include "SimIngest.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class ChatSimServer;
class ChatSimSession;
class IngestForwarder;
struct ChatSimFrame;
class TunnelServer;
class ImpairedRelay;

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
    /// The live ingest (RTMP on 127.0.0.1); StartLive hands it each new stream key.
    SimIngest& Ingest() { return *ingest_; }
    /// The acceleration service's access point: a TCP forwarder on kAccessPointIp to the ingest.
    IngestForwarder& AccessPoint() { return *access_point_; }
    static constexpr const char* kAccessPointIp = "127.0.0.11";
    /// The UDP port on 127.0.0.1 where clients reach the tunnel server (KCP) in front of the ingest:
    /// that of TunnelPath.
    quint16 TunnelPort() const;
    /// Sessions the tunnel server has opened so far.
    quint64 TunnelSessions() const;
    /// The tunnel's UDP path as clients reach it (the "tunnel" address StartLive hands out): a relay
    /// in front of the tunnel server, on 127.0.0.1, that forwards everything until told to lose
    /// datagrams (SetLoss) or to go silent (SetBlackhole). Null before Start.
    ImpairedRelay* TunnelPath() const { return tunnel_path_.get(); }
    /// While set, the ingest refuses every publish (as a platform ingest that turns pushes away);
    /// cleared, it takes the key of the last StartLive again, so a push with a key that is still
    /// good gets through.
    void RefuseIngest(bool refuse);
    /// While set, the chat servers answer every login with an error result (kRefusedLoginResult)
    /// instead of logging it in; setting it also drops the sessions logged in now.
    void RefuseChatLogins(bool refuse);
    static constexpr int kRefusedLoginResult = 3;

    /// One stream report or stream state a chat server received, as sent.
    struct PublisherFrame {
        quint16 type = 0; ///< frame type (10031 for reports, 10000 for states)
        quint16 code = 0; ///< message code
        QJsonObject json; ///< the whole request
        QString at;       ///< when it arrived, ISO 8601 UTC
    };
    /// Every "PublisherReport" frame (type 10031) any chat server received, oldest first.
    QList<PublisherFrame> PublisherReports() const { return publisher_reports_; }
    /// Every "authorReq" whose data is a "PublisherPushState", oldest first.
    QList<PublisherFrame> PublisherStates() const { return publisher_states_; }
    /// 1 while a push is on at the ingest, else 0: what the room's live-status notices say.
    int LiveStatus() const { return live_status_; }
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

signals:
    /// The room's live status changed (a push started: 1, ended: 0); the notice went to the sessions.
    void LiveStatusChanged(int status);

private:
    bool StartLiveRoutes();
    void RecordPublisherFrame(const ChatSimFrame& frame);
    void SetLiveStatus(int status);
    void ApplyChatPolicy(const SimRoom& room);
    /// A ban (action 1) or release (action 0) a chat session took: the room's block list follows it.
    void HandleBlockRequest(const QJsonObject& request, const QString& operatorName);

    std::unique_ptr<SimApiServer> api_;
    std::unique_ptr<SimCaptchaServer> captcha_;
    SimIngest* ingest_;
    IngestForwarder* access_point_;
    std::unique_ptr<TunnelServer> tunnel_;
    std::unique_ptr<ImpairedRelay> tunnel_path_;
    mutable std::mutex ingest_key_lock_; // issued_key_, ingest_refused_ (the API calls in on its thread)
    QByteArray issued_key_;
    bool ingest_refused_ = false;
    QList<PublisherFrame> publisher_reports_;
    QList<PublisherFrame> publisher_states_;
    int live_status_ = 0;
    QList<ChatSimServer*> chat_servers_;
    int chat_crashes_ = 0;
};
