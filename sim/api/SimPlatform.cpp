/*
 * Assembles a simulated platform from the API server, a captcha server, an RTMP-style ingest, an
 * access-point forwarder, and a tunnel server behind a relay, plus a chosen number of chat
 * servers. Room state lives in the API server. UpdateRoom and Start copy the room's chat
 * credentials into each chat server's login policy. Chat server signals feed the room's block list
 * and the recorded publisher frames. Ingest push start and end drive a live status that is
 * broadcast to every chat server. Start must run before clients are pointed at the platform by
 * ConfigureClient.
 */
#include "SimPlatform.h"

#include "SslTrust.h"

#include "ChatSimFrame.h"
#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "VelmarApiSettings.h"
#include "VelmarRegedits.h"

#include "IngestForwarder.h"
#include "impairedrelay.h"
#include "tunnelserver.h"

#include <QDateTime>
#include <QSslCertificate>
#include <QTimer>

#include <cstdio>

SimPlatform::SimPlatform(bool https, int chatServers, QObject* parent)
    : QObject(parent)
    , api_(std::make_unique<SimApiServer>(https))
    , captcha_(std::make_unique<SimCaptchaServer>())
    , ingest_(new SimIngest(this))
    , access_point_(new IngestForwarder(this))
{
    // Each chat server is parented to this object and kept in chat_servers_, in creation order.
    for (int i = 0; i < chatServers; ++i) {
        auto* server = new ChatSimServer(this);
        connect(server, &ChatSimServer::BlockRequested, this, [this, server](ChatSimSession*, const QJsonObject& request) {
            // A block request is recorded with the name of the server that received it as its
            // operator.
            HandleBlockRequest(request, server->OperatorName());
        });
        connect(server, &ChatSimServer::FrameReceived, this,
                [this](ChatSimSession*, const ChatSimFrame& frame) { RecordPublisherFrame(frame); });
        chat_servers_.append(server);
    }
    // Push events map to live status 1 (started) and 0 (ended).
    connect(ingest_, &SimIngest::PushStarted, this, [this] { SetLiveStatus(1); });
    connect(ingest_, &SimIngest::PushEnded, this, [this] { SetLiveStatus(0); });
}

// Keeps only PublisherReport frames and authorReq frames whose data.cmdid is PublisherPushState.
// Each is stored with a UTC timestamp in milliseconds, reports and states in separate lists.
void SimPlatform::RecordPublisherFrame(const ChatSimFrame& frame)
{
    const QString cmdid = frame.Cmdid();
    const bool report = cmdid == QLatin1String("PublisherReport");
    const bool state = cmdid == QLatin1String("authorReq")
                       && frame.json.value(QStringLiteral("data")).toObject().value(QStringLiteral("cmdid")).toString()
                              == QLatin1String("PublisherPushState");
    if (!report && !state)
        return;
    PublisherFrame record;
    record.type = frame.head.type;
    record.code = frame.head.code;
    record.json = frame.json;
    record.at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    (report ? publisher_reports_ : publisher_states_).append(record);
}

void SimPlatform::SetLiveStatus(int status)
{
    // An unchanged status sends nothing, so a repeated PushStarted broadcasts and signals only
    // once.
    if (status == live_status_)
        return;
    live_status_ = status;
    for (ChatSimServer* server : qAsConst(chat_servers_))
        server->Broadcast(ChatSimMessages::LiveStatus(status));
    emit LiveStatusChanged(status);
}

quint16 SimPlatform::TunnelPort() const
{
    // Reports the relay's port when it exists, since that is the port handed to clients; otherwise
    // the tunnel server's own port, or 0 before StartLiveRoutes succeeded.
    return tunnel_path_ ? tunnel_path_->Port() : tunnel_ ? tunnel_->Port() : 0;
}

quint64 SimPlatform::TunnelSessions() const
{
    return tunnel_ ? tunnel_->SessionsOpened() : 0;
}

QString SimPlatform::Now()
{
    // Local time as "yyyy-MM-dd HH:mm:ss"; the same form is used for block createTime and gift log
    // dateline.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void SimPlatform::HandleBlockRequest(const QJsonObject& request, const QString& operatorName)
{
    // toInt gives 0 for a missing or non-numeric field, so such a request acts on uid 0.
    const int uid = request.value(QStringLiteral("uid")).toInt();
    const int action = request.value(QStringLiteral("action")).toInt();
    api_->updateRoom([&](SimRoom& room) {
        // One entry per viewer: a repeated ban renews it, a release removes it.
        for (int i = room.blocks.size() - 1; i >= 0; --i) {
            if (room.blocks.at(i).toObject().value(QStringLiteral("blockUid")).toInt() == uid)
                room.blocks.removeAt(i);
        }
        // Only action 1 adds a block entry; any other action only removes the viewer's entry. A
        // missing "type" is recorded as 1.
        if (action == 1) {
            room.blocks.append(QJsonObject{
                {QStringLiteral("blockUid"), uid},
                {QStringLiteral("blockName"), request.value(QStringLiteral("name")).toString()},
                {QStringLiteral("operateName"), operatorName},
                {QStringLiteral("createTime"), Now()},
                {QStringLiteral("type"), request.value(QStringLiteral("type")).toInt(1)},
            });
        }
    });
}

SimPlatform::~SimPlatform()
{
    // The API is stopped first because its threads can call keyIssued, which touches ingest_.
    api_->stop();
    if (tunnel_)
        tunnel_->Stop();
    ingest_->Stop();
}

bool SimPlatform::Start()
{
    // Start stops at the first step that fails and returns false without undoing the steps before
    // it.
    for (ChatSimServer* server : qAsConst(chat_servers_)) {
        if (!server->Listen())
            return false;
    }
    // Chat servers listen before this point, so their list is known here; with no chat servers the
    // room's list is empty.
    const QString servers = chat_servers_.isEmpty() ? QString() : ChatSimServer::ServerListText(chat_servers_);
    api_->updateRoom([&](SimRoom& room) { room.serversText = servers; });
    ApplyChatPolicy(api_->room());
    // The captcha server gets the API's key here, so setCaptchaKey must be called before Start to
    // reach both.
    captcha_->setKey(api_->captchaKey());
    // Short-circuit order: the live routes, then the captcha server, and the API last.
    return StartLiveRoutes() && captcha_->start() && api_->start();
}

// Builds the push paths: access point to ingest, and clients through the relay to the tunnel
// server to ingest.
bool SimPlatform::StartLiveRoutes()
{
    if (!ingest_->Start())
        return false;
    const QHostAddress loopback(QHostAddress::LocalHost);
    if (!access_point_->Listen(QHostAddress(QLatin1String(kAccessPointIp)), 0, loopback, ingest_->Port())) {
        std::fprintf(stderr, "velmar_sim: no port on %s for the access point\n", kAccessPointIp);
        return false;
    }
    TunnelServerOptions options;
    NetIO::ParseIpv4("127.0.0.1", &options.listen.ip);
    // The tunnel target is the loopback listen address with the ingest's port, so tunnelled pushes
    // reach the ingest.
    options.target = options.listen;
    options.target.port = ingest_->Port();
    tunnel_ = std::make_unique<TunnelServer>(options);
    if (!tunnel_->Open() || !tunnel_->StartThread()) {
        std::fprintf(stderr, "velmar_sim: the tunnel server did not start\n");
        tunnel_.reset();
        return false;
    }
    // Clients reach the tunnel server through a relay that forwards untouched until a fault asks
    // for loss or an outage.
    NetIO::Address tunnelAddress = options.listen;
    tunnelAddress.port = tunnel_->Port();
    tunnel_path_ = std::make_unique<ImpairedRelay>(tunnelAddress, RelayImpairment{});
    if (!tunnel_path_->Start(options.listen.ip)) {
        std::fprintf(stderr, "velmar_sim: the relay in front of the tunnel server did not start\n");
        tunnel_path_.reset();
        return false;
    }
    SimApiServer::LiveIngest live;
    live.appUrl = ingest_->AppUrl();
    live.tunnel = QStringLiteral("127.0.0.1:%1").arg(tunnel_path_->Port());
    live.keyIssued = [this](const QByteArray& key) {
        std::lock_guard<std::mutex> lock(ingest_key_lock_);
        // The issued key is remembered even while ingest is refused, so RefuseIngest(false) can
        // restore it.
        issued_key_ = key;
        if (!ingest_refused_)
            ingest_->SetKey(key);
    };
    api_->setLiveIngest(live);
    return true;
}

void SimPlatform::Stop()
{
    // Stops the API first, then the live paths from the relay inward, and kills the chat servers
    // last.
    api_->stop();
    captcha_->stop();
    if (tunnel_path_)
        tunnel_path_->Stop();
    if (tunnel_)
        tunnel_->Stop();
    access_point_->Close();
    ingest_->Stop();
    for (ChatSimServer* server : qAsConst(chat_servers_))
        server->Kill();
}

void SimPlatform::CrashChat(int downMs)
{
    // A negative downMs is treated as 0. The servers come back on their old ports, so clients can
    // reconnect to the same addresses.
    ++chat_crashes_;
    for (ChatSimServer* server : qAsConst(chat_servers_))
        server->Crash();
    QTimer::singleShot(qMax(0, downMs), this, [this]() {
        for (ChatSimServer* server : qAsConst(chat_servers_)) {
            if (!server->Listen(server->Port()))
                std::fprintf(stderr, "velmar_sim: chat server on port %d did not come back\n", int(server->Port()));
        }
    });
}

void SimPlatform::RefuseIngest(bool refuse)
{
    std::lock_guard<std::mutex> lock(ingest_key_lock_);
    // Key and flag change under the same lock as keyIssued, so a key issued during a refusal is
    // stored but not applied.
    ingest_refused_ = refuse;
    // An empty key is accepted by nobody and ends the push under way.
    ingest_->SetKey(refuse ? QByteArray() : issued_key_);
}

void SimPlatform::RefuseChatLogins(bool refuse)
{
    for (ChatSimServer* server : qAsConst(chat_servers_)) {
        ChatSimLoginPolicy& policy = server->LoginPolicy();
        // forced_result -1 removes the forced refusal. Lifting the refusal leaves current sessions
        // alone and restarts no server.
        policy.forced_result = refuse ? kRefusedLoginResult : -1;
        policy.forced_msg = refuse ? QStringLiteral("服务器繁忙，请稍后再试") : QString();
        if (!refuse)
            continue;
        // Dropped as a server that restarts in a refusing state drops them; they log in anew.
        server->Crash();
        if (!server->Listen(server->Port()))
            std::fprintf(stderr, "velmar_sim: chat server on port %d did not come back\n", int(server->Port()));
    }
}

void SimPlatform::UpdateRoom(const std::function<void(SimRoom&)>& change)
{
    api_->updateRoom(change);
    // The policy is refreshed after every change, so chat logins from then on must match the new
    // uid, gid, timestamp and chatSid.
    ApplyChatPolicy(api_->room());
}

void SimPlatform::ApplyChatPolicy(const SimRoom& room)
{
    for (ChatSimServer* server : qAsConst(chat_servers_)) {
        ChatSimLoginPolicy& policy = server->LoginPolicy();
        policy.expected_uid = room.uid;
        policy.expected_gid = room.gid;
        policy.expected_timestamp = room.timestamp;
        policy.expected_sid = room.chatSid;
    }
}

void SimPlatform::ConfigureClient()
{
    {
        // The settings object is scoped so its writes are synced and released before
        // VelmarApiSettings::Load reads them back.
        VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
        settings.setValue(QLatin1String(VelmarApiSettings::kBaseUrlKey), api_->SiteBase());
        settings.setValue(QLatin1String(VelmarApiSettings::kHttpBaseUrlKey), api_->ApiBase());
        settings.setValue(QLatin1String(VelmarApiSettings::kDownloadBaseUrlKey), api_->DownloadBase());
        settings.setValue(QLatin1String(VelmarApiSettings::kBetaApiBaseUrlKey), api_->BetaApiBase());
        settings.setValue(QLatin1String(VelmarApiSettings::kStatisUrlKey), api_->StatisUrl());
        settings.sync();
    }
    VelmarApiSettings::Load();
    // Over HTTPS, the simulator's CA must be trusted, or the client's TLS checks would refuse the
    // loopback certificate.
    if (api_->isHttps())
        TrustCa(api_->caPem());
}

void SimPlatform::TrustCa(const std::string& pem)
{
    AddTrustedCertificates(QSslCertificate::fromData(QByteArray::fromStdString(pem)));
}

ChatSimSession* SimPlatform::StreamerSession() const
{
    // Returns the last open, logged-in session in server order and each server's session order, or
    // nullptr when there is none.
    ChatSimSession* newest = nullptr;
    for (ChatSimServer* server : chat_servers_) {
        for (ChatSimSession* session : server->Sessions()) {
            if (session->LoggedIn() && session->IsOpen())
                newest = session;
        }
    }
    return newest;
}

void SimPlatform::SendChatLine(int fromuid, const QString& fromname, const QString& content)
{
    const QJsonObject line = ChatSimMessages::ChatLine(fromuid, fromname, content);
    for (ChatSimServer* server : qAsConst(chat_servers_))
        server->Broadcast(line);
}

void SimPlatform::SendGift(const QString& nickname, int giftId, int count)
{
    QJsonObject message;
    QJsonObject entry;
    {
        // A copy of the room shares its gift log: it must be gone before the log grows, or every
        // gift would copy the whole log.
        const SimRoom room = api_->room();
        // An unknown gift id is still broadcast, with tid 0, but adds no log entry.
        const SimGift* gift = room.Gift(giftId);
        message = ChatSimMessages::Gift(room.roomId, nickname, giftId, gift ? gift->tid : 0, count);
        if (gift) {
            // The platform's log lists counts as text.
            entry = QJsonObject{
                {QStringLiteral("dateline"), Now()},
                {QStringLiteral("nickname"), nickname},
                {QStringLiteral("name"), gift->name},
                {QStringLiteral("count"), QString::number(count)},
            };
        }
    }
    if (!entry.isEmpty())
        api_->updateRoom([&](SimRoom& r) { r.giftLog.append(entry); });
    for (ChatSimServer* server : qAsConst(chat_servers_))
        server->Broadcast(message);
}
