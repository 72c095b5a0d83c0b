#include "ObsLiveOutput.h"

#include "HostLog.h"
#include "LivePush.h"

#include <obs.h>

#include <QMessageBox>
#include <QUrl>
#include <QWidget>

namespace {

/// OBS gives up reconnecting by itself only this many tries after ours: the session takes over
/// first, and OBS's own end of a reconnect (a failure box) does not come.
constexpr int kObsSpareTries = 3;

} // namespace

ObsLiveOutput::ObsLiveOutput(QObject* parent)
    : LiveOutput(parent)
{
    connect_timer_.setSingleShot(true);
    connect_timer_.setInterval(kConnectTimeoutMs);
    connect(&connect_timer_, &QTimer::timeout, this, &ObsLiveOutput::HandleConnectTimeout);
    sample_timer_.setInterval(1000);
    connect(&sample_timer_, &QTimer::timeout, this, &ObsLiveOutput::Sample);
    wait_timer_.setInterval(kWaitCheckMs);
    connect(&wait_timer_, &QTimer::timeout, this, &ObsLiveOutput::Advance);
    clock_.start();
    obs_frontend_add_event_callback(&ObsLiveOutput::HandleFrontendEvent, this);
}

ObsLiveOutput::~ObsLiveOutput()
{
    obs_frontend_remove_event_callback(&ObsLiveOutput::HandleFrontendEvent, this);
    if (obs_running_)
        obs_frontend_streaming_stop();
    DetachOutput();
    RestoreService();
}

void ObsLiveOutput::SetReconnect(int delaySec, int tries)
{
    reconnect_delay_sec_ = qMax(1, delaySec);
    reconnect_tries_ = qMax(0, tries);
}

ObsLiveOutput::PushTarget ObsLiveOutput::SplitPushUrl(const QString& pushUrl)
{
    const QUrl url(pushUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("rtmp") && scheme != QLatin1String("rtmps")) || url.host().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return {};
    const QString path = url.path(QUrl::FullyEncoded);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0 || slash == path.size() - 1)
        return {}; // an application and a key are both needed: "/live/<key>"
    PushTarget target;
    QUrl server(url);
    server.setPath(path.left(slash), QUrl::StrictMode);
    target.server = server.toString(QUrl::FullyEncoded);
    target.key = QUrl::fromPercentEncoding(path.mid(slash + 1).toUtf8());
    return target;
}

LiveOutput::Fault ObsLiveOutput::FaultOfStopCode(int code)
{
    switch (code) {
    case OBS_OUTPUT_INVALID_STREAM: // the server closed the stream at publish: the key was not taken
        return Fault::Refused;
    case OBS_OUTPUT_CONNECT_FAILED: // no connection, or no RTMP handshake
    case OBS_OUTPUT_BAD_PATH:       // the server's name did not resolve
        return Fault::Unreachable;
    case OBS_OUTPUT_DISCONNECTED:
        return Fault::Dropped;
    default:
        return Fault::Other;
    }
}

QString ObsLiveOutput::DescribeStop(int code, const QString& lastError)
{
    QString text;
    switch (code) {
    case OBS_OUTPUT_INVALID_STREAM:
        text = QStringLiteral("推流服务器拒绝了推流码");
        break;
    case OBS_OUTPUT_CONNECT_FAILED:
        text = QStringLiteral("连接不上推流服务器");
        break;
    case OBS_OUTPUT_BAD_PATH:
        text = QStringLiteral("推流服务器地址无效");
        break;
    case OBS_OUTPUT_DISCONNECTED:
        text = QStringLiteral("与推流服务器的连接断开了");
        break;
    case OBS_OUTPUT_ENCODE_ERROR:
        text = QStringLiteral("OBS 编码出错");
        break;
    case OBS_OUTPUT_SUCCESS:
        text = QStringLiteral("OBS 的推流已停止");
        break;
    default:
        text = QStringLiteral("OBS 推流出错（%1）").arg(code);
        break;
    }
    if (!lastError.isEmpty())
        text += QStringLiteral("：") + lastError;
    return text;
}

bool ObsLiveOutput::ObsShowsMessageBox()
{
    // OBS's boxes (OBSMessageBox, QMessageBox::critical) have its main window as their parent.
    const auto* main = static_cast<QWidget*>(obs_frontend_get_main_window());
    if (!main)
        return false;
    const QList<QMessageBox*> boxes = main->findChildren<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(boxes.begin(), boxes.end(), [](const QMessageBox* box) { return box->isVisible(); });
}

QString ObsLiveOutput::Shown(const QString& pushUrl) const
{
    return StreamKey().isEmpty() ? MaskedUrl(pushUrl) : LivePush::Shown(pushUrl, StreamKey());
}

void ObsLiveOutput::Start(const QString& pushUrl)
{
    if (phase_ != Phase::Idle) {
        // A new address while a push runs: that one ends first, with its Stopped.
        EndPush();
        emit Stopped();
    }
    masked_url_ = Shown(pushUrl);
    push_url_ = pushUrl;
    checked_ = probed_ = box_wait_ = false;
    phase_ = Phase::Waiting;
    rates_.Clear();
    connect_timer_.start();
    // Everything the push reports comes from the event loop, none of it from inside Start.
    QMetaObject::invokeMethod(this, &ObsLiveOutput::Advance, Qt::QueuedConnection);
}

void ObsLiveOutput::Advance()
{
    if (phase_ != Phase::Waiting)
        return;
    if (!checked_) {
        if (SplitPushUrl(push_url_).key.isEmpty()) {
            HostLogFailure("ObsLiveOutput::Advance not an RTMP push address: %s", qUtf8Printable(masked_url_));
            Fail(QStringLiteral("推流地址无效：") + masked_url_, Fault::Other);
            return;
        }
        checked_ = true;
    }
    if (obs_frontend_streaming_active() && !obs_running_) {
        // OBS is streaming somewhere the streamer chose; going live here would cut that off.
        Fail(QStringLiteral("OBS 正在推流到别处，请先停止 OBS 的推流"), Fault::Other);
        return;
    }
    if (ObsShowsMessageBox()) {
        // A stream started now that fails would open OBS's next box over this one: the push goes
        // on once the streamer has closed it, and that wait does not count as connecting.
        if (!box_wait_)
            qCInfo(lcHost, "ObsLiveOutput::Advance waits until OBS's message box is closed");
        box_wait_ = true;
        connect_timer_.stop();
        wait_timer_.start();
        return;
    }
    if (box_wait_) {
        box_wait_ = false;
        connect_timer_.start();
    }
    if (!probed_) {
        wait_timer_.stop();
        if (!probe_.Running())
            probe_.Start(push_url_, kProbeTimeoutMs,
                         [this](bool answered, const QString& why) { HandleProbed(answered, why); });
        return;
    }
    if (obs_running_) {
        wait_timer_.stop();
        return; // an earlier attempt has not ended in OBS yet: its end moves this push on
    }
    if (output_ && obs_output_active(output_)) {
        // OBS has reported the end, but its output still winds the last stream down on a thread of
        // its own; OBS would ignore a start until it has.
        wait_timer_.start();
        return;
    }
    wait_timer_.stop();
    BeginObs();
}

void ObsLiveOutput::HandleProbed(bool answered, const QString& why)
{
    if (phase_ != Phase::Waiting)
        return;
    if (!answered) {
        HostLogFailure("ObsLiveOutput::HandleProbed %s does not answer: %s", qUtf8Printable(masked_url_),
                       qUtf8Printable(why));
        Fail(why, Fault::Unreachable);
        return;
    }
    probed_ = true;
    Advance();
}

void ObsLiveOutput::BeginObs()
{
    const PushTarget target = SplitPushUrl(push_url_);
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "server", target.server.toUtf8().constData());
    obs_data_set_string(settings, "key", target.key.toUtf8().constData());
    obs_data_set_bool(settings, "use_auth", false);
    obs_service_t* service = obs_service_create("rtmp_custom", "velmar_live", settings, nullptr);
    obs_data_release(settings);
    if (!service) {
        HostLogFailure("ObsLiveOutput::BeginObs OBS has no rtmp_custom service");
        Fail(QStringLiteral("OBS 缺少自定义推流服务（rtmp_custom）"), Fault::Other);
        return;
    }
    if (!own_service_)
        own_service_ =
            obs_frontend_get_streaming_service() ? obs_service_get_ref(obs_frontend_get_streaming_service()) : nullptr;
    obs_frontend_set_streaming_service(service); // the frontend keeps its own reference
    obs_service_release(service);
    push_url_.clear(); // the key lives in the service from here on

    qCDebug(lcHost, "ObsLiveOutput::BeginObs pushing to %s", qUtf8Printable(masked_url_));
    phase_ = Phase::Starting;
    obs_running_ = true;
    stop_code_ = 1;
    reconnects_ = 0;
    AttachOutput();
    obs_output_t* const before = output_;
    starting_seen_ = false;
    connect_timer_.start();
    // OBS shows its own box from inside this call when the output cannot start at all (encoder),
    // and runs events in there until the streamer closes it: the push may have ended meanwhile.
    obs_frontend_streaming_start();
    AttachOutput();
    // OBS recreates its output when the service needs another kind; a new one was started.
    const bool began = output_ && (output_ != before || starting_seen_);
    if (!began) {
        // OBS did not begin to connect (its box said why, or its outputs are held by its settings);
        // no report of it follows.
        obs_running_ = false;
        if (phase_ != Phase::Starting) {
            if (phase_ == Phase::Idle)
                RestoreService();
            QMetaObject::invokeMethod(this, &ObsLiveOutput::Advance, Qt::QueuedConnection);
            return;
        }
        const QString lastError = output_ ? QString::fromUtf8(obs_output_get_last_error(output_)) : QString();
        HostLogFailure("ObsLiveOutput::BeginObs OBS did not start streaming%s%s", lastError.isEmpty() ? "" : ": ",
                       qUtf8Printable(lastError));
        Fail(QStringLiteral("OBS 没有开始推流") + (lastError.isEmpty() ? QString() : QStringLiteral("：") + lastError),
             Fault::Other);
        return;
    }
    // OBS has just set the profile's reconnect; ours applies to this push (read only at a drop).
    obs_output_set_reconnect_settings(output_, reconnect_tries_ + kObsSpareTries, reconnect_delay_sec_);
}

void ObsLiveOutput::Stop()
{
    if (phase_ == Phase::Idle)
        return; // nothing runs: nothing to say
    EndPush();
    emit Stopped();
}

void ObsLiveOutput::EndPush()
{
    const bool connected = phase_ == Phase::Live || phase_ == Phase::Reconnecting;
    phase_ = Phase::Idle; // before OBS is called: it may report its stop from inside that call
    probe_.Cancel();
    push_url_.clear();
    connect_timer_.stop();
    sample_timer_.stop();
    wait_timer_.stop();
    if (!obs_running_) {
        RestoreService();
        return;
    }
    // At once, not gracefully: the platform withdraws the key right after (StopLive), and OBS's
    // graceful stop, still sending what it buffered, would take the closed connection for a
    // dropped one and report it as an error with a message box. A stop asked for while OBS
    // reconnects ends without one too. An output still connecting cannot be stopped yet: it is
    // stopped once OBS reports its start (HandleStarted), or it fails on its own.
    if (connected && output_ && obs_output_active(output_))
        obs_output_force_stop(output_);
}

void ObsLiveOutput::Fail(const QString& reason, Fault kind)
{
    EndPush();
    emit Failed(reason, kind);
}

LiveOutputStats ObsLiveOutput::Stats() const
{
    LiveOutputStats stats;
    if (output_) {
        stats.framesSent = obs_output_get_total_frames(output_);
        stats.framesDropped = obs_output_get_frames_dropped(output_);
        stats.bytesSent = qint64(obs_output_get_total_bytes(output_));
        stats.width = int(obs_output_get_width(output_));
        stats.height = int(obs_output_get_height(output_));
    }
    stats.fps = rates_.Fps();
    stats.kbps = rates_.Kbps();
    return stats;
}

void ObsLiveOutput::HandleFrontendEvent(enum obs_frontend_event event, void* self)
{
    auto* output = static_cast<ObsLiveOutput*>(self);
    switch (event) {
    case OBS_FRONTEND_EVENT_STREAMING_STARTED:
        output->HandleStarted();
        break;
    case OBS_FRONTEND_EVENT_STREAMING_STOPPED:
        output->HandleStopped(false);
        break;
    case OBS_FRONTEND_EVENT_EXIT:
        // OBS is closing and stops every output itself; nothing may touch the frontend after this.
        output->phase_ = Phase::Idle;
        output->obs_running_ = false;
        output->push_url_.clear();
        output->probe_.Cancel();
        output->connect_timer_.stop();
        output->sample_timer_.stop();
        output->wait_timer_.stop();
        output->DetachOutput();
        // The streamer's own service goes back before OBS might save it: ours holds the key.
        output->RestoreService();
        break;
    default:
        break;
    }
}

void ObsLiveOutput::HandleOutputStarting(void* self, calldata_t*)
{
    // Inside obs_output_start, on the thread that started it.
    static_cast<ObsLiveOutput*>(self)->starting_seen_ = true;
}

void ObsLiveOutput::HandleOutputStop(void* self, calldata_t* data)
{
    // The output's own thread: only the code is kept; the frontend reports the stop on the GUI thread.
    static_cast<ObsLiveOutput*>(self)->stop_code_ = int(calldata_int(data, "code"));
}

void ObsLiveOutput::HandleOutputReconnect(void* self, calldata_t* data)
{
    auto* output = static_cast<ObsLiveOutput*>(self);
    const int waitSec = int(calldata_int(data, "timeout_sec"));
    QMetaObject::invokeMethod(
        output, [output, waitSec] { output->HandleReconnect(waitSec); }, Qt::QueuedConnection);
}

void ObsLiveOutput::HandleOutputReconnected(void* self, calldata_t*)
{
    auto* output = static_cast<ObsLiveOutput*>(self);
    QMetaObject::invokeMethod(
        output, [output] { output->HandleReconnected(); }, Qt::QueuedConnection);
}

void ObsLiveOutput::AttachOutput()
{
    obs_output_t* current = obs_frontend_get_streaming_output();
    if (current == output_) {
        obs_output_release(current);
        return;
    }
    DetachOutput();
    output_ = current;
    if (!output_)
        return;
    signal_handler_t* handler = obs_output_get_signal_handler(output_);
    signal_handler_connect(handler, "starting", &ObsLiveOutput::HandleOutputStarting, this);
    signal_handler_connect(handler, "stop", &ObsLiveOutput::HandleOutputStop, this);
    signal_handler_connect(handler, "reconnect", &ObsLiveOutput::HandleOutputReconnect, this);
    signal_handler_connect(handler, "reconnect_success", &ObsLiveOutput::HandleOutputReconnected, this);
}

void ObsLiveOutput::DetachOutput()
{
    if (!output_)
        return;
    // Returns once a handler running on another thread has returned.
    signal_handler_t* handler = obs_output_get_signal_handler(output_);
    signal_handler_disconnect(handler, "starting", &ObsLiveOutput::HandleOutputStarting, this);
    signal_handler_disconnect(handler, "stop", &ObsLiveOutput::HandleOutputStop, this);
    signal_handler_disconnect(handler, "reconnect", &ObsLiveOutput::HandleOutputReconnect, this);
    signal_handler_disconnect(handler, "reconnect_success", &ObsLiveOutput::HandleOutputReconnected, this);
    obs_output_release(output_);
    output_ = nullptr;
}

void ObsLiveOutput::RestoreService()
{
    if (!own_service_)
        return;
    obs_frontend_set_streaming_service(own_service_);
    obs_service_release(own_service_);
    own_service_ = nullptr;
}

void ObsLiveOutput::HandleStarted()
{
    if (!obs_running_)
        return; // a stream the streamer started in OBS without us
    AttachOutput();
    if (phase_ == Phase::Starting) {
        connect_timer_.stop();
        phase_ = Phase::Live;
        qCDebug(lcHost, "ObsLiveOutput::HandleStarted live at %s", qUtf8Printable(masked_url_));
        Sample();
        sample_timer_.start();
        emit Connected();
        return;
    }
    // An attempt nobody wants any more (stopped or given up on while it connected): OBS can stop it
    // now, though not from inside its own handling of the start.
    QMetaObject::invokeMethod(this, &ObsLiveOutput::StopUnwanted, Qt::QueuedConnection);
}

void ObsLiveOutput::StopUnwanted()
{
    if (!obs_running_ || PushRuns())
        return;
    AttachOutput();
    if (output_ && obs_output_active(output_))
        obs_output_force_stop(output_);
}

void ObsLiveOutput::HandleStopped(bool retried)
{
    if (!obs_running_)
        return; // the streamer's own stream
    if (!PushRuns()) {
        // An attempt that was ended or given up on has now ended in OBS too. A push waiting for
        // that goes on from the event loop, not from inside OBS's handling of its stop (which opens
        // its failure box right after).
        obs_running_ = false;
        if (phase_ == Phase::Idle)
            RestoreService();
        QMetaObject::invokeMethod(this, &ObsLiveOutput::Advance, Qt::QueuedConnection);
        return;
    }
    // Not asked for: the connection failed or dropped for good, or the streamer pressed OBS's own
    // stop.
    int code = stop_code_;
    if (code == 1 && !retried) {
        // The output's signal may still be on its way from the output's thread.
        QMetaObject::invokeMethod(
            this, [this]() { HandleStopped(true); }, Qt::QueuedConnection);
        return;
    }
    const QString lastError = output_ ? QString::fromUtf8(obs_output_get_last_error(output_)) : QString();
    if (code == 1)
        code = OBS_OUTPUT_ERROR;
    const bool wasLive = phase_ == Phase::Live || phase_ == Phase::Reconnecting;
    obs_running_ = false;
    EndPush();
    if (code == OBS_OUTPUT_SUCCESS && wasLive) {
        qCInfo(lcHost, "ObsLiveOutput::HandleStopped the stream was stopped in OBS");
        emit Stopped();
        return;
    }
    const QString reason = DescribeStop(code, lastError);
    HostLogFailure("ObsLiveOutput::HandleStopped %s (%s, code %d)", qUtf8Printable(reason), qUtf8Printable(masked_url_),
                   code);
    emit Failed(reason, FaultOfStopCode(code));
}

void ObsLiveOutput::HandleReconnect(int waitSec)
{
    if (phase_ == Phase::Live) {
        phase_ = Phase::Reconnecting;
        reconnects_ = 0;
        const QString lastError = output_ ? QString::fromUtf8(obs_output_get_last_error(output_)) : QString();
        const QString reason = DescribeStop(OBS_OUTPUT_DISCONNECTED, lastError);
        HostLogFailure("ObsLiveOutput::HandleReconnect %s (%s); OBS reconnects", qUtf8Printable(reason),
                       qUtf8Printable(masked_url_));
        emit Reconnecting(reason);
    }
    if (phase_ != Phase::Reconnecting)
        return;
    if (++reconnects_ <= reconnect_tries_) {
        qCInfo(lcHost, "ObsLiveOutput::HandleReconnect OBS tries again in %d s (%d of %d)", waitSec, reconnects_,
               reconnect_tries_);
        return;
    }
    HostLogFailure(
        "ObsLiveOutput::HandleReconnect OBS did not get the connection back in %d tries; the session "
        "takes over",
        reconnect_tries_);
    Fail(QStringLiteral("与推流服务器的连接断开了，OBS 重连 %1 次没有成功").arg(reconnect_tries_), Fault::Dropped);
}

void ObsLiveOutput::HandleReconnected()
{
    if (phase_ != Phase::Reconnecting)
        return;
    phase_ = Phase::Live;
    reconnects_ = 0;
    qCInfo(lcHost, "ObsLiveOutput::HandleReconnected live again at %s", qUtf8Printable(masked_url_));
    emit Connected();
}

void ObsLiveOutput::HandleConnectTimeout()
{
    if (phase_ == Phase::Starting) {
        HostLogFailure("ObsLiveOutput::HandleConnectTimeout no connection to %s within %d ms",
                       qUtf8Printable(masked_url_), kConnectTimeoutMs);
        Fail(QStringLiteral("连接推流服务器超时"), Fault::Unreachable);
        return;
    }
    if (phase_ != Phase::Waiting)
        return;
    if (obs_running_) {
        HostLogFailure("ObsLiveOutput::HandleConnectTimeout OBS's earlier stream did not end within %d ms",
                       kConnectTimeoutMs);
        Fail(QStringLiteral("OBS 的上一次推流还没有结束"), Fault::Other);
        return;
    }
    HostLogFailure("ObsLiveOutput::HandleConnectTimeout %s did not answer within %d ms", qUtf8Printable(masked_url_),
                   kConnectTimeoutMs);
    Fail(QStringLiteral("推流服务器没有应答"), Fault::Unreachable);
}

void ObsLiveOutput::Sample()
{
    if (output_)
        rates_.Add(clock_.elapsed(), obs_output_get_total_frames(output_), qint64(obs_output_get_total_bytes(output_)));
}
