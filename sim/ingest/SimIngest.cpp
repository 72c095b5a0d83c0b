#include "SimIngest.h"

#include "IngestDecoder.h"
#include "RtmpRelay.h"
#include "ServerAddress.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSaveFile>

#include <chrono>
#include <cstdio>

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
}

QString SimIngest::AppUrl() const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(port_).arg(QLatin1String(kApp));
}

bool SimIngest::OpenFront(const QByteArray& key)
{
    front_.reset();
    RelayHooks hooks;
    hooks.ended = [this](const QString& why) {
        if (!why.startsWith(QLatin1String("refused")))
            return;
        figures_.Refused();
        QMetaObject::invokeMethod(this, [this, why] { emit Refused(why); }, Qt::QueuedConnection);
    };
    // Pelicast's relay and key gate on a thread of their own; the key is fixed for the relay's
    // life, so a new key means a new front on the same port.
    auto front = std::make_unique<RelayThread>(std::move(hooks), QHostAddress(QHostAddress::LocalHost), port_,
                                               QByteArray(kApp), key.isEmpty() ? UnknownKey() : key, decoder_port_);
    QString error;
    const quint16 bound = front->StartListening(&error);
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
    // The decoder learns why before its connection goes, and listens again under the new key.
    if (decoder_)
        decoder_->Abort(key.isEmpty() ? QStringLiteral("key withdrawn") : QStringLiteral("key replaced"));
    // A new front for the new key: the old one's connections, a push under the old key among
    // them, end with it.
    if (!down_ && front_)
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
