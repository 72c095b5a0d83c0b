#include "LiveSession.h"

#include "BlockingWaits.h"
#include "HostLog.h"
#include "LiveClock.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuAPI.h"
#include "VelmarHttpAPI.h"
#include "VidUda.h"
#include "kcpagent.h"

#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>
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
    releases_.setMaxThreadCount(1);
}

LiveSession::~LiveSession()
{
    if (state_ == State::Idle)
        return;
    ++show_;
    CancelTimers();
    output_->Stop();
    if (state_sent_)
        VelmarDanmuAPI::Danmu_SendPublisherState(D::room_id_, D::room_classify_id_, D::stream_id_, 0);
    // No later turn comes for a session that is gone: the platform is told now.
    if (live_asked_)
        VelmarHttpAPI::Http_StopLive();
    agent_.reset();
}

void LiveSession::ReleaseAgent()
{
    if (!agent_)
        return;
    KcpAgent* agent = agent_.release();
    releases_.start([agent]() { delete agent; });
}

void LiveSession::Start(LiveRoute route)
{
    if (state_ != State::Idle)
        return;
    route_ = route;
    const quint64 show = ++show_;
    live_asked_ = state_sent_ = accel_pending_ = false;
    need_key_ = need_route_ = true;
    attempt_ = 0;
    url_.clear();
    push_ = LivePush();
    reported_ = LiveOutputStats();
    SetState(State::Starting);
    emit Progress(QStringLiteral("正在获取推流地址"));
    BlockingWaits::WhenIdle(this, [this, show] { Begin(show); });
}

void LiveSession::Begin(quint64 show)
{
    if (show != show_)
        return;
    if (need_key_) {
        live_asked_ = true;
        const QJsonObject answer = VelmarHttpAPI::Http_StartLive(kOwnPush);
        if (show != show_)
            return; // stopped meanwhile; Stop tells the platform
        LivePush push;
        QString error;
        if (!LivePush::Parse(answer, &push, &error)) {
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
    }
    if (need_route_) {
        // Until a route stands (an access point asked for, a tunnel started) nothing is pushed:
        // a failed tunnel never falls back to pushing past it.
        if (!PickRoute(show))
            return;
        need_route_ = false;
    }
    Push();
}

bool LiveSession::PickRoute(quint64 show)
{
    QString host = push_.host;
    int port = push_.port;
    url_ = push_.Url();
    ReleaseAgent();
    if (route_ == LiveRoute::Accelerated) {
        emit Progress(QStringLiteral("正在申请加速节点"));
        const QString sessionId = QStringLiteral("%1-%2").arg(push_.roomId).arg(QDateTime::currentMSecsSinceEpoch());
        // The service takes the ingest's host only: its sessions always end on the ingest's
        // RTMP port 1935, so the address goes without the port.
        const QString ingest = QStringLiteral("rtmp://%1/%2").arg(push_.host, push_.app);
        const QString ap = Singleton<VidUda>::Instance(true)->GetFastIp(ingest, sessionId);
        if (show != show_)
            return false;
        const int colon = ap.lastIndexOf(QLatin1Char(':'));
        const int apPort = colon > 0 ? ap.mid(colon + 1).toInt() : 0;
        if (colon <= 0 || apPort <= 0 || apPort > 65535) {
            Report(QStringLiteral("加速服务没有给出接入点，改为直连"));
            const int roomId = push_.roomId ? push_.roomId : D::room_id_;
            BlockingWaits::WhenIdle(this, [roomId] { VelmarHttpAPI::Http_AccelerateResult(roomId, 0); });
        } else {
            host = ap.left(colon);
            port = apPort;
            url_ = push_.UrlVia(host, port);
            accel_pending_ = true;
        }
    } else if (route_ == LiveRoute::Tunnel) {
        emit Progress(QStringLiteral("正在启动隧道"));
        if (push_.tunnelHost.isEmpty()) {
            Report(QStringLiteral("平台没有给出隧道地址"));
            Retry(QStringLiteral("没有隧道地址"));
            return false;
        }
        const QByteArray far = push_.UrlVia(push_.tunnelHost, push_.tunnelPort).toUtf8();
        agent_ = std::make_unique<KcpAgent>(far.constData(), 0, 0, kTunnelTimeoutSeconds, nullptr, 0);
        const int error = agent_->GetLastError();
        const char* local = error == 0 ? agent_->GetListenUrl() : nullptr;
        if (!local || !*local) {
            agent_.reset();
            Report(QStringLiteral("隧道启动失败（错误 %1）").arg(error));
            Retry(QStringLiteral("隧道启动失败"));
            return false;
        }
        host = push_.tunnelHost;
        port = push_.tunnelPort;
        url_ = QString::fromUtf8(local);
    }
    D::stream_server_address_ = host;
    const QHostAddress address(host);
    D::stream_server_address_uint_ = address.protocol() == QAbstractSocket::IPv4Protocol ? address.toIPv4Address() : 0;
    D::stream_server_port_ = port;
    return true;
}

void LiveSession::Push()
{
    SetState(State::Connecting);
    emit Progress(QStringLiteral("正在连接…（%1）").arg(RouteText(route_)));
    qCInfo(lcHost) << "LiveSession::Push" << ShownUrl() << "by" << LiveSettings::RouteName(route_);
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
        if (show == show_ && state_ == State::OnAir)
            attempt_ = 0;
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
    Report(text);
    if (accel_pending_)
        ReportAccelerated(0);
    if (kind == LiveOutput::Fault::Refused)
        need_key_ = true; // the key is spent or wrong: the platform issues a new one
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
        BlockingWaits::WhenIdle(this, [this, show] { Begin(show); });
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
    BlockingWaits::WhenIdle(this, [roomId, result] { VelmarHttpAPI::Http_AccelerateResult(roomId, result); });
}

void LiveSession::Stop()
{
    StopShow(true);
}

bool LiveSession::StopAndWait(int timeoutMs)
{
    Stop();
    if (state_ == State::Idle)
        return true;
    QEventLoop loop;
    connect(this, &LiveSession::StateChanged, &loop, [&loop](State state) {
        if (state == State::Idle)
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return state_ == State::Idle;
}

void LiveSession::StopShow(bool tell)
{
    if (state_ == State::Idle || state_ == State::Stopping)
        return;
    const quint64 show = ++show_;
    CancelTimers();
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
    BlockingWaits::WhenIdle(this, [this, show, tell] {
        VelmarHttpAPI::Http_StopLive();
        if (show == show_)
            EndPlatformShow(tell);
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
