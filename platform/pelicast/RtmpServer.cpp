#include "RtmpServer.h"

#include "FfmpegLog.h"
#include "PelicastSettings.h"
#include "RtmpDecoder.h"
#include "RtmpHandler.h"
#include "RtmpRelay.h"
#include "ServerAddress.h"

#include "LogManager.h"

#include <QRandomGenerator>
#include <QSettings>

#include <algorithm>
#include <chrono>

namespace {

LogManager* Logger()
{
    return Singleton<LogManager>::Instance(true);
}

// 128 random bits as 32 lower-case hex digits: the stream key of one run.
QByteArray MakeStreamKey()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

// One path element, letters, digits and "_-." only, so the URL stays one the phone can parse.
QString CleanAppPath(QString path)
{
    path = path.trimmed();
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    for (const QChar c : qAsConst(path)) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('-')
            && c != QLatin1Char('.'))
            return PelicastSettings::DefaultAppPath();
    }
    return path.isEmpty() ? PelicastSettings::DefaultAppPath() : path;
}

} // namespace

RtmpServer::RtmpServer(RtmpHandler* handler)
    : handler_(handler)
{
}

RtmpServer::~RtmpServer()
{
    Stop();
}

QString RtmpServer::Url() const
{
    std::lock_guard<std::mutex> guard(url_lock_);
    return url_;
}

void RtmpServer::SetState(int state)
{
    std::lock_guard<std::mutex> guard(state_lock_);
    const int from = state_.load();
    if (from != state)
        EnterState(from, state);
}

bool RtmpServer::ChangeState(int from, int to)
{
    std::lock_guard<std::mutex> guard(state_lock_);
    if (state_.load() != from)
        return false;
    if (from != to)
        EnterState(from, to);
    return true;
}

void RtmpServer::EnterState(int from, int to)
{
    state_.store(to);
    // Queued to the handler's thread whichever thread changed the state: one queue, posted under the
    // lock, delivers the reports in the order the changes were made.
    QMetaObject::invokeMethod(
        handler_, [h = handler_, from, to] { emit h->StateChanged(from, to); }, Qt::QueuedConnection);
}

void RtmpServer::Start()
{
    if (State() >= 2)
        return;
    Stop();
    stopping_ = false;
    SetState(2);

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, PelicastSettings::Organisation(),
                       PelicastSettings::Application());
    const QString addressSetting = settings.value(PelicastSettings::AddressKey()).toString();
    bool portOk = false;
    int port = settings.value(PelicastSettings::PortKey(), PelicastSettings::kDefaultPort).toInt(&portOk);
    if (!portOk || port < 0 || port > 65535)
        port = PelicastSettings::kDefaultPort;
    const QString app =
        CleanAppPath(settings.value(PelicastSettings::AppPathKey(), PelicastSettings::DefaultAppPath()).toString());
    const QByteArray key = MakeStreamKey();

    const ServerAddress address = ChooseServerAddress(addressSetting);
    Logger()->ToFile("RtmpServer::Start address %s (%s%s%s)", address.address.toString().toUtf8().constData(),
                     address.how.toUtf8().constData(), address.interfaceName.isEmpty() ? "" : ", interface ",
                     address.interfaceName.toUtf8().constData());
    SetState(3);

    const quint16 decoderPort = FreeLoopbackPort();
    if (decoderPort == 0) {
        Logger()->ToFile("RtmpServer::Start no free loopback port for the decoder");
        SetState(1);
        QMetaObject::invokeMethod(
            handler_, [h = handler_] { emit h->ThreadStop(); }, Qt::QueuedConnection);
        return;
    }
    RelayHooks hooks;
    hooks.stopping = [this] { return Stopping(); };
    hooks.publishing = [this] { ChangeState(5, 6); };
    relay_ = std::make_unique<RelayThread>(std::move(hooks), address.address, static_cast<quint16>(port), app.toUtf8(),
                                           key, decoderPort);
    QString error;
    const quint16 publicPort = relay_->StartListening(&error);
    if (publicPort == 0) {
        Logger()->ToFile("RtmpServer::Start cannot listen on %s:%d: %s",
                         address.address.toString().toUtf8().constData(), port, error.toUtf8().constData());
        relay_.reset();
        SetState(1);
        QMetaObject::invokeMethod(
            handler_, [h = handler_] { emit h->ThreadStop(); }, Qt::QueuedConnection);
        return;
    }
    SetState(4);

    // The decoder's own URL names the same application and key, though only the relay checks them.
    const QByteArray privateUrl =
        "rtmp://127.0.0.1:" + QByteArray::number(decoderPort) + '/' + app.toUtf8() + '/' + key;
    {
        std::lock_guard<std::mutex> guard(url_lock_);
        // The URL holds the stream key: it goes to the QR code, never to the log.
        url_ = QStringLiteral("rtmp://%1:%2/%3/%4")
                   .arg(address.address.toString())
                   .arg(publicPort)
                   .arg(app, QString::fromLatin1(key));
    }
    // FFmpeg names the key in its warnings about a client's other stream names.
    FfmpegLog::Hide(key);
    hidden_key_ = key;
    decoder_ = std::thread([this, privateUrl] { RunDecoder(privateUrl); });
    SetState(5);
    Logger()->ToFile("RtmpServer::Start listening on %s:%d, application \"%s\"",
                     address.address.toString().toUtf8().constData(), publicPort, app.toUtf8().constData());
}

void RtmpServer::Stop()
{
    stopping_ = true;
    if (relay_) {
        relay_->Shutdown();
        relay_.reset();
    }
    if (decoder_.joinable())
        decoder_.join();
    FfmpegLog::Forget(hidden_key_);
    hidden_key_.clear();
    {
        std::lock_guard<std::mutex> guard(url_lock_);
        url_.clear();
    }
    video_.Clear();
    audio_.Clear();
    ReportAudioDrops(true);
    SetAudioFormat(0, 0, 0);
    if (State() != 0)
        SetState(1);
}

void RtmpServer::RunDecoder(QByteArray privateUrl)
{
    {
        RtmpDecoder decoder(this, privateUrl);
        int failures = 0;
        while (!Stopping()) {
            if (decoder.RunOnce()) {
                failures = 0;
                continue;
            }
            // No connection was made (a push refused by the relay, or the private port taken
            // meanwhile): listen again at once the first time, then back off up to 2 s.
            const int pauseMs = failures == 0 ? 0 : std::min(2000, 20 << std::min(failures - 1, 7));
            ++failures;
            for (int waited = 0; waited < pauseMs && !Stopping(); waited += 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    Logger()->ToFile("RtmpServer::RunDecoder decoder thread ended");
    // Delivered on the handler's thread; dropped if the handler is gone by then.
    QMetaObject::invokeMethod(
        handler_, [h = handler_] { emit h->ThreadStop(); }, Qt::QueuedConnection);
}

void RtmpServer::BeginSession()
{
    video_.Clear();
    audio_.Clear();
    SetAudioFormat(0, 0, 0);
    std::lock_guard<std::mutex> guard(drop_lock_);
    pictures_dropped_ = 0;
    sound_bytes_dropped_ = 0;
    sound_bytes_dropped_all_ = 0;
}

void RtmpServer::EndSession()
{
    ReportAudioDrops(true);
    std::lock_guard<std::mutex> guard(drop_lock_);
    if (pictures_dropped_ > 0)
        Logger()->ToFile("RtmpServer::EndSession %ld pictures replaced by newer ones before the consumer took them",
                         pictures_dropped_);
    if (sound_bytes_dropped_all_ > 0)
        Logger()->ToFile("RtmpServer::EndSession %ld bytes of sound dropped in all on this connection",
                         sound_bytes_dropped_all_);
    pictures_dropped_ = 0;
    sound_bytes_dropped_all_ = 0;
    video_.Clear();
    audio_.Clear();
    SetAudioFormat(0, 0, 0);
    ChangeState(6, 5);
    ChangeState(7, 5);
}

void RtmpServer::SetAudioFormat(int sampleRate, int channelCount, int sampleSize)
{
    if (sampleRate != sample_rate_.load() || channelCount != channel_count_.load()
        || sampleSize != sample_size_.load()) {
        const qint64 bytesPerSecond = qint64(sampleRate) * channelCount * (sampleSize / 8);
        const qint64 bound = bytesPerSecond * kMaxQueuedSoundMs / 1000;
        audio_.SetMaxBytes(bound > 0 ? size_t(bound) : kMaxQueuedSoundBytes);
    }
    sample_rate_ = sampleRate;
    channel_count_ = channelCount;
    sample_size_ = sampleSize;
}

void RtmpServer::PushVideo(quint32 timestamp, std::unique_ptr<VariableRingBuffer> picture)
{
    long pictures = 0;
    video_.Push(timestamp, std::move(picture), &pictures);
    if (pictures > 0) {
        std::lock_guard<std::mutex> guard(drop_lock_);
        pictures_dropped_ += pictures;
    }
    ChangeState(6, 7);
}

void RtmpServer::PushAudio(quint32 timestamp, std::unique_ptr<VariableRingBuffer> pcm)
{
    const long dropped = audio_.Push(timestamp, std::move(pcm));
    if (dropped > 0) {
        {
            std::lock_guard<std::mutex> guard(drop_lock_);
            sound_bytes_dropped_ += dropped;
            sound_bytes_dropped_all_ += dropped;
        }
        ReportAudioDrops(false);
    }
    ChangeState(6, 7);
}

DecodedQueue::Entry RtmpServer::PopAudio()
{
    // The consumer is back: what was dropped while it was away is logged now, not later.
    ReportAudioDrops(true);
    return audio_.Pop();
}

// Sound is only dropped when the consumer stopped reading; the log says how much, at most once a
// second while it goes on.
void RtmpServer::ReportAudioDrops(bool force)
{
    std::lock_guard<std::mutex> guard(drop_lock_);
    if (sound_bytes_dropped_ == 0)
        return;
    if (!force && last_sound_drop_log_.isValid() && last_sound_drop_log_.elapsed() < 1000)
        return;
    Logger()->ToFile("RtmpServer::PushAudio sound queue full: %ld bytes of the oldest sound dropped",
                     sound_bytes_dropped_);
    sound_bytes_dropped_ = 0;
    last_sound_drop_log_.start();
}
