#include "LiveSession.h"

#include "HostLog.h"
#include "HttpManager.h"
#include "LiveClock.h"
#include "SessionWatch.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuAPI.h"
#include "VelmarHttpAPI.h"
#include "VelmarHttpManager.h"
#include "VidUda.h"
#include "kcpagent.h"

#include <QDateTime>
#include <QHostAddress>
#include <QtMath>

using D = VelmarBaseDataCenter;

namespace {

/// publishUrl of Http_StartLive: the tool pushes the stream itself.
constexpr int kOwnPush = 1;
/// Idle time after which the tunnel ends a session, in seconds.
constexpr int kTunnelTimeoutSeconds = 10;

QString FaultText(LiveOutput::Fault kind)
{
    switch (kind) {
    case LiveOutput::Fault::Refused: return QStringLiteral("推流被拒绝（推流密钥无效）");
    case LiveOutput::Fault::Unreachable: return QStringLiteral("无法连接推流服务器");
    case LiveOutput::Fault::Dropped: return QStringLiteral("推流连接中断");
    case LiveOutput::Fault::Other: break;
    }
    return QStringLiteral("推流失败");
}

QString RouteText(LiveRoute route)
{
    switch (route) {
    case LiveRoute::Direct: return QStringLiteral("直连");
    case LiveRoute::Accelerated: return QStringLiteral("加速");
    case LiveRoute::Tunnel: return QStringLiteral("隧道");
    }
    return QString();
}

} // namespace

int LiveSession::BackoffSeconds(int attempt)
{
    return attempt >= 5 ? 30 : 1 << qMax(0, attempt);
}

LiveSession::LiveSession(LiveOutput* output, LiveClock* clock, QObject* parent)
    : QObject(parent)
    , output_(output)
    , own_clock_(clock ? nullptr : std::make_unique<QtLiveClock>())
    , clock_(clock ? clock : own_clock_.get())
{
    connect(output_, &LiveOutput::Connected, this, &LiveSession::HandleConnected);
    connect(output_, &LiveOutput::Failed, this, &LiveSession::HandleFailed);
    connect(output_, &LiveOutput::Reconnecting, this, &LiveSession::HandleReconnecting);
    // The output's own warnings (encoder overloaded, stepped down or up) reach the window and log.
    connect(output_, &LiveOutput::Warning, this, [this](const QString& text) {
        if (state_ != State::Idle)
            Report(text);
    });
    releases_.setMaxThreadCount(1);
}

LiveSession::~LiveSession()
{
    if (state_ == State::Idle)
        return;
    ++show_;
    CancelTimers();
    delete route_call_.data();
    if (state_ != State::Stopping)
        output_->Stop();
    if (state_sent_)
        VelmarDanmuAPI::Danmu_SendPublisherState(D::room_id_, D::room_classify_id_, D::stream_id_, 0);
    // No answer can come back to a session that is gone: a StopLive not yet sent goes now, on the
    // engine's behalf (one already sent is the engine's too). A StartLive still under way is
    // withdrawn rather than waited for.
    const bool stopSent = state_ == State::Stopping && !stop_after_start_;
    if (live_asked_ && !stopSent) {
        qCInfo(lcHost, "LiveSession::~LiveSession the show was still on: StopLive goes out unanswered");
        HttpCall::Cancel(start_call_);
        VelmarHttpManager::Send(VelmarHttpAPI::Requests::StopLive(), Singleton<HttpManager>::Instance(true), nullptr);
    }
    if (agent_)
        agent_->SetRunInfoCallBack(nullptr, nullptr);
    agent_.reset();
}

void LiveSession::ReleaseAgent()
{
    if (!agent_)
        return;
    KcpAgent* agent = agent_.release();
    agent->SetRunInfoCallBack(nullptr, nullptr); // its last lines are of no use to a show that ended
    releases_.start([agent]() { delete agent; });
}

void LiveSession::Start(LiveRoute route)
{
    if (state_ != State::Idle)
        return;
    route_ = route;
    const quint64 show = ++show_;
    live_asked_ = state_sent_ = accel_pending_ = output_reconnects_ = awaiting_sign_in_ = false;
    need_key_ = need_route_ = true;
    attempt_ = 0;
    refusals_ = 0;
    refused_wait_ms_ = 0;
    url_.clear();
    push_ = LivePush();
    reported_ = LiveOutputStats();
    SetState(State::Starting);
    emit Progress(QStringLiteral("正在获取推流地址"));
    // On the next turn: a Stop in this one ends the show before the platform was asked anything.
    QMetaObject::invokeMethod(this, [this, show] { Begin(show); }, Qt::QueuedConnection);
}

void LiveSession::Begin(quint64 show)
{
    if (show != show_)
        return;
    if (!need_key_) {
        Continue(show);
        return;
    }
    live_asked_ = true;
    start_call_ = VelmarHttpManager::Send(VelmarHttpAPI::Requests::StartLive(kOwnPush), this,
                                          [this, show](const QJsonObject& answer) { HandleStartAnswer(show, answer); });
}

void LiveSession::HandleStartAnswer(quint64 show, const QJsonObject& answer)
{
    start_call_.clear();
    if (show != show_) {
        // Stopped meanwhile: the platform, having answered StartLive, now hears StopLive.
        if (stop_after_start_) {
            const std::function<void()> stop = std::move(stop_after_start_);
            stop_after_start_ = nullptr;
            stop();
        }
        return;
    }
    LivePush push;
    QString error;
    if (!LivePush::Parse(answer, &push, &error)) {
        if (!push_.key.isEmpty() && SessionWatch::SaysSignedOut(answer)) {
            // The show is on the platform already and only its key needs renewing: an expired
            // token is the streamer's to fix by signing in again, not a reason to end the show.
            awaiting_sign_in_ = true;
            CancelTimers();
            SetState(State::Reconnecting);
            Report(QStringLiteral("登录已失效，无法获取新的推流密钥：请重新登录，直播会自动继续"));
            emit SignInNeeded(answer);
            return;
        }
        Report(QStringLiteral("开播失败：") + error);
        if (!answer.contains(QLatin1String("error")) && answer.value(QLatin1String("code")).toInt(-1) != 0) {
            // The platform said no (signed out, no room): asking again changes nothing, and
            // there is no show on the platform to stop.
            // The message stays what the window shows: no "stopping" over it.
            live_asked_ = false;
            StopShow(false);
            return;
        }
        Retry(error);
        return;
    }
    push_ = push;
    need_key_ = false;
    // The stream fields of the shared store, sent with every publisher report.
    if (!push_.videoId.isEmpty())
        D::stream_id_ = push_.videoId;
    D::cdn_ = push_.publishUrl; // which push the platform set up: 1 = the tool's own
    need_route_ = true;
    Continue(show);
}

void LiveSession::Continue(quint64 show)
{
    // Until a route stands (an access point asked for, a tunnel started) nothing is pushed: a failed
    // tunnel never falls back to pushing past it.
    if (need_route_) {
        PickRoute(show);
        return;
    }
    Push();
}

void LiveSession::PickRoute(quint64 show)
{
    url_ = push_.Url();
    ReleaseAgent();
    if (route_ == LiveRoute::Accelerated) {
        emit Progress(QStringLiteral("正在申请加速节点"));
        const QString sessionId = QStringLiteral("%1-%2").arg(push_.roomId).arg(QDateTime::currentMSecsSinceEpoch());
        // The service takes the ingest's host only: its sessions always end on the ingest's
        // RTMP port 1935, so the address goes without the port.
        const QString ingest = QStringLiteral("rtmp://%1/%2").arg(LivePush::UrlHost(push_.host), push_.app);
        route_call_ = Singleton<VidUda>::Instance(true)->RequestFastIp(
            ingest, sessionId, this, [this, show](const QString& accessPoint) {
                route_call_.clear();
                if (show == show_)
                    HandleAccessPoint(accessPoint);
            });
        return;
    }
    if (route_ == LiveRoute::Tunnel) {
        emit Progress(QStringLiteral("正在启动隧道"));
        if (push_.tunnelHost.isEmpty()) {
            Report(QStringLiteral("平台没有给出隧道地址"));
            Retry(QStringLiteral("没有隧道地址"));
            return;
        }
        const QByteArray far = push_.UrlVia(push_.tunnelHost, push_.tunnelPort).toUtf8();
        agent_ = std::make_unique<KcpAgent>(far.constData(), 0, 0, kTunnelTimeoutSeconds, nullptr, 0);
        const int error = agent_->GetLastError();
        const char* local = error == 0 ? agent_->GetListenUrl() : nullptr;
        if (!local || !*local) {
            agent_.reset();
            Report(QStringLiteral("隧道启动失败（错误 %1）").arg(error));
            Retry(QStringLiteral("隧道启动失败"));
            return;
        }
        // The agent reports on its own thread; the line reaches the session through the event loop,
        // and never once the agent is let go (ReleaseAgent and the destructor take the callback back).
        agent_->SetRunInfoCallBack(
            [](void* user, const char* line) {
                auto* session = static_cast<LiveSession*>(user);
                const QString text = QString::fromUtf8(line);
                QMetaObject::invokeMethod(session, [session, text]() { emit session->TunnelStatistics(text); },
                                          Qt::QueuedConnection);
            },
            this);
        url_ = QString::fromUtf8(local);
        RouteReady(push_.tunnelHost, push_.tunnelPort);
        return;
    }
    RouteReady(push_.host, push_.port);
}

void LiveSession::HandleAccessPoint(const QString& accessPoint)
{
    const int colon = accessPoint.lastIndexOf(QLatin1Char(':'));
    const int apPort = colon > 0 ? accessPoint.mid(colon + 1).toInt() : 0;
    if (colon <= 0 || apPort <= 0 || apPort > 65535) {
        Report(QStringLiteral("加速服务没有给出接入点，改为直连"));
        const int roomId = push_.roomId ? push_.roomId : D::room_id_;
        VelmarHttpManager::Send(VelmarHttpAPI::Requests::AccelerateResult(roomId, 0), this, nullptr);
        RouteReady(push_.host, push_.port);
        return;
    }
    const QString host = accessPoint.left(colon);
    url_ = push_.UrlVia(host, apPort);
    accel_pending_ = true;
    RouteReady(host, apPort);
}

void LiveSession::RouteReady(const QString& host, int port)
{
    D::stream_server_address_ = host;
    const QHostAddress address(host);
    D::stream_server_address_uint_ = address.protocol() == QAbstractSocket::IPv4Protocol ? address.toIPv4Address() : 0;
    D::stream_server_port_ = port;
    need_route_ = false;
    Push();
}

void LiveSession::Push()
{
    SetState(State::Connecting);
    emit Progress(QStringLiteral("正在连接…（%1）").arg(RouteText(route_)));
    qCInfo(lcHost) << "LiveSession::Push" << ShownUrl() << "by" << LiveSettings::RouteName(route_);
    output_->SetStreamKey(push_.key);
    output_->Start(url_);
}

void LiveSession::HandleConnected()
{
    if (state_ != State::Connecting && !OutputReconnects())
        return;
    output_reconnects_ = false;
    SetState(State::OnAir);
    emit Progress(QStringLiteral("直播中"));
    if (!state_sent_) {
        state_sent_ = true;
        VelmarDanmuAPI::Danmu_SendPublisherState(D::room_id_, D::room_classify_id_, D::stream_id_, 1);
    }
    if (accel_pending_)
        ReportAccelerated(1);
    reported_ = output_->Stats();
    const quint64 show = show_;
    clock_->Cancel(report_timer_);
    report_timer_ = clock_->After(kReportIntervalMs, [this, show] {
        if (show == show_)
            SendReport();
    });
    clock_->Cancel(reset_timer_);
    reset_timer_ = clock_->After(kBackoffResetMs, [this, show] {
        if (show == show_ && state_ == State::OnAir) {
            attempt_ = 0;
            refusals_ = 0;
            refused_wait_ms_ = 0;
        }
    });
}

void LiveSession::HandleFailed(QString reason, LiveOutput::Fault kind)
{
    if (state_ != State::Connecting && state_ != State::OnAir && !OutputReconnects())
        return;
    output_reconnects_ = false;
    QString text = FaultText(kind);
    if (!reason.isEmpty())
        text += QStringLiteral("：") + LivePush::Shown(reason, push_.key);
    if (accel_pending_)
        ReportAccelerated(0);
    if (kind == LiveOutput::Fault::Refused && ++refusals_ > 1) {
        // A key the platform had just issued was turned down too. An ingest restarting, or closed
        // to the room for a while, says so in the same words as one that never will take it: the
        // new key is tried on the back-off for a while, then the show ends rather than asking again
        // and again.
        if (refused_wait_ms_ >= kRefusalPatienceMs) {
            Report(text + QStringLiteral("（新的推流密钥同样被拒绝，已停止直播）"));
            StopShow(false);
            return;
        }
        Report(text + QStringLiteral("（新的推流密钥同样被拒绝；继续重试，%1 秒内仍被拒绝将停止直播）")
                          .arg((kRefusalPatienceMs - refused_wait_ms_ + 999) / 1000));
        Retry(text);
        return;
    }
    Report(text);
    if (kind == LiveOutput::Fault::Refused)
        need_key_ = true; // the key is spent or wrong: the platform issues a new one, once
    Retry(text);
}

void LiveSession::HandleReconnecting(QString reason)
{
    // The output gets the dropped connection back by itself (OBS's own reconnect): the show goes
    // on, shown as reconnecting; the output's Connected or Failed comes next.
    if (state_ != State::OnAir)
        return;
    Report(FaultText(LiveOutput::Fault::Dropped) + QStringLiteral("：") + LivePush::Shown(reason, push_.key));
    output_reconnects_ = true;
    SetState(State::Reconnecting);
    emit Progress(QStringLiteral("连接中断，正在自动重连"));
}

void LiveSession::Retry(const QString& why)
{
    Q_UNUSED(why)
    CancelTimers();
    const int seconds = BackoffSeconds(attempt_++);
    if (refusals_ > 1)
        refused_wait_ms_ += seconds * 1000;
    SetState(State::Reconnecting);
    emit Progress(QStringLiteral("重连中（%1 秒后）").arg(seconds));
    const quint64 show = show_;
    retry_timer_ = clock_->After(seconds * 1000, [this, show] {
        if (show != show_)
            return;
        retry_timer_ = 0;
        if (need_key_) {
            SetState(State::Starting);
            emit Progress(QStringLiteral("正在获取推流地址"));
        }
        Begin(show);
    });
}

void LiveSession::SendReport()
{
    // What the output measured since the last report. Arguments of Danmu_PublisherReport:
    //   lostFrameNum      frames dropped in the interval (count)
    //   totalFrameLength  bytes sent in the interval (bytes)
    //   rpWid, rpHei      picture size (pixels)
    //   bitRate           bit rate over the last 10 s (kbit/s, rounded)
    //   rate              frame rate over the last 10 s (frames/s, rounded)
    //   extra             0 (not sent)
    //   frame             frames sent in the interval (count)
    // A counter below its last value means the output started afresh: the interval counts from 0.
    const LiveOutputStats now = output_->Stats();
    const auto delta = [](qint64 current, qint64 last) { return current >= last ? current - last : current; };
    const qint64 frames = delta(now.framesSent, reported_.framesSent);
    const qint64 dropped = delta(now.framesDropped, reported_.framesDropped);
    const qint64 bytes = delta(now.bytesSent, reported_.bytesSent);
    reported_ = now;
    const auto clampInt = [](qint64 v) { return int(qBound<qint64>(0, v, INT_MAX)); };
    VelmarDanmuAPI::Danmu_PublisherReport(clampInt(dropped), clampInt(bytes), now.width, now.height,
                                          int(qRound(now.kbps)), int(qRound(now.fps)), 0, clampInt(frames));
    const quint64 show = show_;
    report_timer_ = clock_->After(kReportIntervalMs, [this, show] {
        if (show == show_ && state_ == State::OnAir)
            SendReport();
    });
}

void LiveSession::ReportAccelerated(int result)
{
    accel_pending_ = false;
    const int roomId = push_.roomId ? push_.roomId : D::room_id_;
    VelmarHttpManager::Send(VelmarHttpAPI::Requests::AccelerateResult(roomId, result), this, nullptr);
}

void LiveSession::Stop()
{
    StopShow(true);
}

void LiveSession::SignedInAgain()
{
    if (!awaiting_sign_in_ || state_ != State::Reconnecting)
        return;
    awaiting_sign_in_ = false;
    need_key_ = true;
    SetState(State::Starting);
    emit Progress(QStringLiteral("已重新登录，正在获取推流地址"));
    const quint64 show = show_;
    // On the next turn, as Start does: the caller's own signal handling is not re-entered.
    QMetaObject::invokeMethod(this, [this, show] { Begin(show); }, Qt::QueuedConnection);
}

void LiveSession::StopThen(int limitMs, QObject* context, std::function<void(bool ended)> done)
{
    Stop();
    // What the caller waits with: it goes when the caller goes, whatever the session does.
    struct Wait {
        QPointer<QObject> waiter;
        std::function<void(bool)> done;
        int bound = 0;
    };
    auto wait = std::make_shared<Wait>();
    wait->waiter = new QObject(context);
    wait->done = std::move(done);
    const QPointer<LiveSession> self(this);
    // From the event loop, never inside the session's own signal: `done` may end the program.
    const auto post = [wait, self](bool ended) {
        if (!wait->waiter)
            return;
        QMetaObject::invokeMethod(
            wait->waiter,
            [wait, self, ended] {
                if (!wait->done)
                    return;
                const std::function<void(bool)> done = std::move(wait->done);
                wait->done = nullptr;
                if (self)
                    self->clock_->Cancel(wait->bound);
                wait->waiter->deleteLater();
                done(ended);
            },
            Qt::QueuedConnection);
    };
    if (state_ == State::Idle) {
        post(true);
        return;
    }
    connect(this, &LiveSession::StateChanged, wait->waiter, [post](State state) {
        if (state == State::Idle)
            post(true);
    });
    // A session that goes before its show ended has ended it as far as it could (its destructor).
    connect(this, &QObject::destroyed, wait->waiter, [post] { post(true); });
    wait->bound = clock_->After(limitMs, [post] { post(false); });
}

void LiveSession::StopShow(bool tell)
{
    if (state_ == State::Idle || state_ == State::Stopping)
        return;
    const quint64 show = ++show_;
    awaiting_sign_in_ = false;
    CancelTimers();
    delete route_call_.data();
    SetState(State::Stopping);
    if (tell)
        emit Progress(QStringLiteral("正在停播"));
    output_->Stop();
    if (state_sent_)
        VelmarDanmuAPI::Danmu_SendPublisherState(D::room_id_, D::room_classify_id_, D::stream_id_, 0);
    state_sent_ = false;
    if (!live_asked_) {
        EndPlatformShow(tell);
        return;
    }
    // Built now, while the session token is surely there: an owner may sign out once Idle.
    const VelmarRequest stop = VelmarHttpAPI::Requests::StopLive();
    if (start_call_) {
        // StartLive is under way: StopLive follows its answer, so the platform never takes them in
        // the other order (they may travel on different connections).
        stop_after_start_ = [this, stop, show, tell] { SendStopLive(stop, show, tell); };
        return;
    }
    SendStopLive(stop, show, tell);
}

void LiveSession::SendStopLive(const VelmarRequest& stop, quint64 show, bool tell)
{
    // On the engine's behalf: the platform hears it even when this session goes first.
    const QPointer<LiveSession> self(this);
    VelmarHttpManager::Send(stop, Singleton<HttpManager>::Instance(true), [self, show, tell](const QJsonObject&) {
        if (self && show == self->show_)
            self->EndPlatformShow(tell);
    });
}

void LiveSession::EndPlatformShow(bool tell)
{
    live_asked_ = false;
    ReleaseAgent();
    SetState(State::Idle);
    if (tell)
        emit Progress(QStringLiteral("已停播"));
}

void LiveSession::CancelTimers()
{
    clock_->Cancel(retry_timer_);
    clock_->Cancel(report_timer_);
    clock_->Cancel(reset_timer_);
    retry_timer_ = report_timer_ = reset_timer_ = 0;
}

void LiveSession::SetState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit StateChanged(state);
}

void LiveSession::Report(const QString& problem)
{
    HostLogFailure("LiveSession %s", qUtf8Printable(problem));
    emit Problem(problem);
}
