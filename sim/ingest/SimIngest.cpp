#include "SimIngest.h"

#include "FfmpegLog.h"
#include "IngestDecoder.h"
#include "RtmpRelay.h"
#include "ServerAddress.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSaveFile>

#include <chrono>
#include <cstdio>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// A key nobody was given: while no key is issued, every publish is refused.
QByteArray UnknownKey()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

} // namespace

SimIngest::SimIngest(QObject* parent)
    : QObject(parent)
{
    snapshots_.setInterval(kSnapshotEveryMs);
    connect(&snapshots_, &QTimer::timeout, this, &SimIngest::WriteSnapshot);
}

void SimIngest::QuietFfmpegLog()
{
    av_log_set_level(AV_LOG_FATAL);
}

SimIngest::~SimIngest()
{
    Stop();
}

qint64 SimIngest::NowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SimIngest::Start(quint16 port)
{
    if (decoder_)
        return true;
    decoder_port_ = FreeLoopbackPort();
    if (decoder_port_ == 0)
        return false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        port_ = port;
        if (!OpenFront(key_))
            return false;
    }
    IngestDecoder::Hooks hooks;
    hooks.url = [this] {
        std::lock_guard<std::mutex> guard(lock_);
        // The decoder's URL names the key of the moment, as the relay passes the publisher's on.
        const QByteArray key = key_.isEmpty() ? UnknownKey() : key_;
        return "rtmp://127.0.0.1:" + QByteArray::number(decoder_port_) + '/' + kApp + '/' + key;
    };
    hooks.started = [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit PushStarted(); }, Qt::QueuedConnection);
    };
    hooks.ended = [this](const QString& why) {
        QMetaObject::invokeMethod(
            this, [this, why] { emit PushEnded(why); }, Qt::QueuedConnection);
    };
    decoder_ = std::make_unique<IngestDecoder>(&figures_, std::move(hooks));
    decoder_->Start();
    started_ms_ = NowMs();
    if (!snapshot_folder_.isEmpty())
        snapshots_.start();
    return true;
}

void SimIngest::Stop()
{
    snapshots_.stop();
    {
        std::lock_guard<std::mutex> guard(lock_);
        front_.reset();
    }
    if (decoder_) {
        decoder_->Stop();
        decoder_.reset();
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (const QByteArray& key : issued_)
        FfmpegLog::Forget(key);
    issued_.clear();
}

QString SimIngest::AppUrl() const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(port_).arg(QLatin1String(kApp));
}

bool SimIngest::OpenFront(const QByteArray& key)
{
    front_.reset();
    RelayHooks hooks;
    hooks.refusal = [this] {
        RelayRefusal refusal;
        switch (publish_answer_.load()) {
        case PublishAnswer::Accept: break;
        case PublishAnswer::BadName:
            refusal = {RelayRefusal::Kind::Status, QByteArrayLiteral("NetStream.Publish.BadName")};
            break;
        case PublishAnswer::Denied:
            refusal = {RelayRefusal::Kind::Status, QByteArrayLiteral("NetStream.Publish.Denied")};
            break;
        case PublishAnswer::Close: refusal.kind = RelayRefusal::Kind::Close; break;
        case PublishAnswer::CloseAfterStart: refusal.kind = RelayRefusal::Kind::CloseAfterStart; break;
        }
        return refusal;
    };
    hooks.ended = [this](const QString& why) {
        if (!why.startsWith(QLatin1String("refused")))
            return;
        figures_.Refused();
        QMetaObject::invokeMethod(this, [this, why] { emit Refused(why); }, Qt::QueuedConnection);
    };
    // Pelicast's relay and key gate on a thread of their own. After a crash the port comes back: a
    // process started meanwhile holds a copy of the old listener until its exec, so binding it
    // again is tried for about a second.
    QString error;
    quint16 bound = 0;
    std::unique_ptr<RelayThread> front;
    for (int attempt = 0; attempt < kBindAttempts && bound == 0; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(kBindRetryMs));
        front = std::make_unique<RelayThread>(hooks, QHostAddress(QHostAddress::LocalHost), port_, QByteArray(kApp),
                                              key.isEmpty() ? UnknownKey() : key, decoder_port_);
        bound = front->StartListening(&error);
        if (port_ == 0)
            break; // any port: a failure is not a matter of waiting
    }
    if (bound == 0) {
        std::fprintf(stderr, "SimIngest: cannot listen on 127.0.0.1:%d: %s\n", int(port_), qPrintable(error));
        return false;
    }
    port_ = bound;
    front_ = std::move(front);
    return true;
}

void SimIngest::SetKey(const QByteArray& key)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (key == key_)
        return;
    key_ = key;
    // FFmpeg's RTMP server names both the stream it was given and the one it expected when they
    // differ (a key issued while the decoder waited): every key issued stays out of its log.
    if (!key.isEmpty()) {
        FfmpegLog::Hide(key);
        issued_.push_back(key);
    }
    // The decoder learns why before the push under the old key goes, if one is on.
    if (decoder_)
        decoder_->Abort(key.isEmpty() ? QStringLiteral("key withdrawn") : QStringLiteral("key replaced"));
    // The front takes the new key in place: the connections under the old one, a push among them,
    // end. Its port is kept, never let go: a port given up and bound again may be taken meanwhile.
    if (!down_ && front_ && !front_->ReplaceKey(key_.isEmpty() ? UnknownKey() : key_))
        OpenFront(key_);
}

void SimIngest::Crash(int downMs)
{
    figures_.Crashed();
    if (decoder_)
        decoder_->Abort(QStringLiteral("ingest crashed"));
    {
        std::lock_guard<std::mutex> guard(lock_);
        down_ = true;
        front_.reset();
    }
    QTimer::singleShot(qMax(0, downMs), this, [this] {
        bool back = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            down_ = false;
            back = OpenFront(key_);
        }
        if (back)
            emit CameBack();
        else
            std::fprintf(stderr, "SimIngest: the ingest did not come back on port %d\n", int(port_));
    });
}

void SimIngest::SetSnapshotFolder(const QString& folder, int everyMs)
{
    snapshot_folder_ = folder;
    snapshots_.setInterval(qMax(100, everyMs));
    if (folder.isEmpty())
        snapshots_.stop();
    else if (decoder_)
        snapshots_.start();
}

IngestFiguresSnapshot SimIngest::Figures() const
{
    return figures_.Snapshot(NowMs());
}

QImage SimIngest::LastPicture() const
{
    return decoder_ ? decoder_->LastPicture() : QImage();
}

bool SimIngest::Pushing() const
{
    return figures_.Pushing();
}

void SimIngest::WriteSnapshot()
{
    if (snapshot_folder_.isEmpty() || !Pushing())
        return;
    const QImage picture = LastPicture();
    if (picture.isNull())
        return;
    QDir().mkpath(snapshot_folder_);
    const QDir dir(snapshot_folder_);
    const qint64 seconds = (NowMs() - started_ms_) / 1000;
    const QString dated = dir.filePath(QStringLiteral("viewer_%1s.png").arg(seconds));
    for (const QString& path : {dated, dir.filePath(QStringLiteral("viewer.png"))}) {
        // Written whole or not at all: a reader never sees half a picture.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit()) {
            std::fprintf(stderr, "SimIngest: cannot write %s\n", qPrintable(path));
            return;
        }
    }
    emit SnapshotWritten(dated);
}
