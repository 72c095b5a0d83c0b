#include "ObsLiveOutput.h"

#include "HostLog.h"

#include <obs.h>

#include <QUrl>

namespace {

/// Reads a C string OBS owns and frees.
QString TakeString(char* text)
{
    const QString out = QString::fromUtf8(text ? text : "");
    bfree(text);
    return out;
}

} // namespace

ObsLiveOutput::ObsLiveOutput(QObject* parent)
    : LiveOutput(parent)
{
    connect_timer_.setSingleShot(true);
    connect_timer_.setInterval(kConnectTimeoutMs);
    connect(&connect_timer_, &QTimer::timeout, this, &ObsLiveOutput::HandleConnectTimeout);
    sample_timer_.setInterval(1000);
    connect(&sample_timer_, &QTimer::timeout, this, &ObsLiveOutput::Sample);
    clock_.start();
    obs_frontend_add_event_callback(&ObsLiveOutput::HandleFrontendEvent, this);
}

ObsLiveOutput::~ObsLiveOutput()
{
    obs_frontend_remove_event_callback(&ObsLiveOutput::HandleFrontendEvent, this);
    if (phase_ == Phase::Starting || phase_ == Phase::Live)
        obs_frontend_streaming_stop();
    DetachOutput();
    RestoreService();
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

void ObsLiveOutput::Start(const QString& pushUrl)
{
    if (phase_ != Phase::Idle) {
        // A new address while a push runs: the old one ends first, with its Stopped.
        Abandon();
        emit Stopped();
    }
    masked_url_ = MaskedUrl(pushUrl);
    const PushTarget target = SplitPushUrl(pushUrl);
    if (target.key.isEmpty()) {
        HostLogFailure("ObsLiveOutput::Start not an RTMP push address: %s", qUtf8Printable(masked_url_));
        QMetaObject::invokeMethod(
            this, [this]() { emit Failed(QStringLiteral("推流地址无效：") + masked_url_, Fault::Other); },
            Qt::QueuedConnection);
        return;
    }
    if (obs_frontend_streaming_active()) {
        // OBS is already streaming somewhere the streamer chose; going live here would cut that off.
        QMetaObject::invokeMethod(
            this, [this]() { emit Failed(QStringLiteral("OBS 正在推流到别处，请先停止 OBS 的推流"), Fault::Other); },
            Qt::QueuedConnection);
        return;
    }

    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "server", target.server.toUtf8().constData());
    obs_data_set_string(settings, "key", target.key.toUtf8().constData());
    obs_data_set_bool(settings, "use_auth", false);
    obs_service_t* service = obs_service_create("rtmp_custom", "velmar_live", settings, nullptr);
    obs_data_release(settings);
    if (!service) {
        HostLogFailure("ObsLiveOutput::Start OBS has no rtmp_custom service");
        QMetaObject::invokeMethod(
            this, [this]() { emit Failed(QStringLiteral("OBS 缺少自定义推流服务（rtmp_custom）"), Fault::Other); },
            Qt::QueuedConnection);
        return;
    }
    if (!own_service_)
        own_service_ =
            obs_frontend_get_streaming_service() ? obs_service_get_ref(obs_frontend_get_streaming_service()) : nullptr;
    obs_frontend_set_streaming_service(service); // the frontend keeps its own reference
    obs_service_release(service);

    qCDebug(lcHost, "ObsLiveOutput::Start pushing to %s", qUtf8Printable(masked_url_));
    phase_ = Phase::Starting;
    stop_code_ = 1;
    rates_.Clear();
    connect_timer_.start();
    obs_frontend_streaming_start(); // may show OBS's own message box when the output cannot start
    AttachOutput();
    if (phase_ == Phase::Starting && !output_) {
        phase_ = Phase::Idle;
        connect_timer_.stop();
        RestoreService();
        emit Failed(QStringLiteral("OBS 没有开始推流"), Fault::Other);
    }
}

void ObsLiveOutput::Stop()
{
    switch (phase_) {
    case Phase::Idle: // nothing runs: nothing to say
    case Phase::Stopping:
        return;
    case Phase::Starting:
    case Phase::Live:
        phase_ = Phase::Stopping;
        connect_timer_.stop();
        sample_timer_.stop();
        // At once, not gracefully: the platform withdraws the key right after (Http_StopLive), and
        // OBS's graceful stop, still sending what it buffered, would take the closed connection for
        // a dropped one and report it as an error with a message box. OBS stops only an active
        // output; one still connecting is stopped once it has started (or it fails on its own),
        // see HandleStarted.
        if (output_ && obs_output_active(output_))
            obs_output_force_stop(output_);
        else if (obs_frontend_streaming_active())
            obs_frontend_streaming_stop();
        return;
    }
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
        output->connect_timer_.stop();
        output->sample_timer_.stop();
        output->DetachOutput();
        // The streamer's own service goes back before OBS might save it: ours holds the key.
        output->RestoreService();
        output->phase_ = Phase::Idle;
        break;
    default:
        break;
    }
}

void ObsLiveOutput::HandleOutputStopSignal(void* self, calldata_t* data)
{
    // The output's own thread: only the code is kept; the frontend reports the stop on the GUI thread.
    static_cast<ObsLiveOutput*>(self)->stop_code_ = int(calldata_int(data, "code"));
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
    if (output_)
        signal_handler_connect(obs_output_get_signal_handler(output_), "stop", &ObsLiveOutput::HandleOutputStopSignal,
                               this);
}

void ObsLiveOutput::DetachOutput()
{
    if (!output_)
        return;
    signal_handler_disconnect(obs_output_get_signal_handler(output_), "stop", &ObsLiveOutput::HandleOutputStopSignal,
                              this);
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
    if (phase_ == Phase::Stopping || (phase_ == Phase::Idle && abandoned_)) {
        abandoned_ = false;
        AttachOutput();
        if (output_)
            obs_output_force_stop(output_);
        else
            obs_frontend_streaming_stop();
        return;
    }
    if (phase_ != Phase::Starting)
        return; // a stream the streamer started in OBS without us
    AttachOutput();
    connect_timer_.stop();
    phase_ = Phase::Live;
    qCDebug(lcHost, "ObsLiveOutput::HandleStarted live at %s", qUtf8Printable(masked_url_));
    Sample();
    sample_timer_.start();
    emit Connected();
}

void ObsLiveOutput::HandleStopped(bool retried)
{
    if (phase_ == Phase::Idle) {
        abandoned_ = false;
        return;
    }
    if (phase_ == Phase::Stopping) {
        Finish();
        emit Stopped();
        return;
    }
    // Not asked for: the connection failed or dropped, or the streamer pressed OBS's own stop.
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
    const bool wasLive = phase_ == Phase::Live;
    Finish();
    if (code == OBS_OUTPUT_SUCCESS && wasLive) {
        qCDebug(lcHost, "ObsLiveOutput::HandleStopped the stream was stopped in OBS");
        emit Stopped();
        return;
    }
    const QString reason = DescribeStop(code, lastError);
    HostLogFailure("ObsLiveOutput::HandleStopped %s (%s, code %d)", qUtf8Printable(reason), qUtf8Printable(masked_url_),
                   code);
    emit Failed(reason, FaultOfStopCode(code));
}

void ObsLiveOutput::HandleConnectTimeout()
{
    if (phase_ != Phase::Starting)
        return;
    HostLogFailure("ObsLiveOutput::HandleConnectTimeout no connection to %s within %d ms", qUtf8Printable(masked_url_),
                   kConnectTimeoutMs);
    Abandon();
    emit Failed(QStringLiteral("连接推流服务器超时"), Fault::Unreachable);
}

void ObsLiveOutput::Sample()
{
    if (output_)
        rates_.Add(clock_.elapsed(), obs_output_get_total_frames(output_), qint64(obs_output_get_total_bytes(output_)));
}

void ObsLiveOutput::Abandon()
{
    // An output still connecting cannot be stopped yet: it is stopped when it reports its start.
    const bool active = obs_frontend_streaming_active();
    Finish();
    abandoned_ = !active;
    if (active)
        obs_frontend_streaming_stop();
}

void ObsLiveOutput::Finish()
{
    phase_ = Phase::Idle;
    connect_timer_.stop();
    sample_timer_.stop();
    RestoreService();
}
