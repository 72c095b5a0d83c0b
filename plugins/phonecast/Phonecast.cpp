#include "Phonecast.h"

#include "DataStatis.h"
#include "LogManager.h"
#include "MirrorFeed.h"
#include "PhonecastKeys.h"
#include "PhonecastMonitor.h"
#include "QWarningWidget.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QDebug>
#include <QMutexLocker>
#include <QtEndian>

#include <algorithm>
#include <climits>

namespace {

void ShowWarning(const QString& text)
{
    QWarningWidget::showText(text, 2000, QWarningWidget::currentCenter, 300, 600);
}

/// LogManager takes its format in the local 8-bit code page, as the rest of the kit writes it.
template <typename... Args>
void LogLine(const QString& format, Args... args)
{
    const QByteArray local = format.toLocal8Bit();
    Singleton<LogManager>::Instance(true)->ToFile(local.constData(), args...);
}

constexpr int kStreaming = 7;
/// Poll period. A zero interval fires whenever the event loop is idle and keeps one core busy for
/// as long as a source exists, streaming or not; 5 ms costs nothing visible (a frame is 16-33 ms)
/// and leaves the core alone.
constexpr int kPollIntervalMs = 5;
/// Room for sound in the output: what it holds is heard that much later (a sound server that starts
/// once its buffer is full keeps it full), so it is what the phone's sound lags by. Enough to ride
/// out a busy main thread; sound the output has no room for waits at most kMaxSoundBacklogMs.
constexpr int kAudioBufferMs = 250;
/// Sound decoded but not yet written (the output had no room) is dropped beyond this: the output
/// already holds more than enough to play on, and keeping it would make the sound, and the pictures
/// that wait for it, late by that much for as long as the phone casts.
constexpr int kMaxSoundBacklogMs = 60;
/// Packets taken from the receiver in one pass at most (the receiver bounds what waits anyway).
constexpr int kMaxSoundPacketsPerPass = 256;
constexpr int kMaxPicturePacketsPerPass = 64;

} // namespace

Phonecast::Phonecast(XElement* data, MirrorFeed* feed)
    : QObject(nullptr)
    , data_(data)
    , feed_(feed ? feed : HandlerFeed())
{
    connect(&poll_timer_, &QTimer::timeout, this, &Phonecast::Poll);
    connect(feed_, &MirrorFeed::ThreadStop, this, &Phonecast::HandleMirroringEnded);
    if (feed_->GetCurrState() <= 1)
        feed_->StartServer();
    receiver_listened_ = feed_->GetCurrState() >= 5;
    default_image_.SetPath(PhonecastKeys::kDefaultImage);
    default_image_.Init();
    PhonecastMonitor::Instance()->TrackPlayed(this, [this]() { return AudioBytesPlayed(); });
    poll_timer_.start(kPollIntervalMs);
}

Phonecast::~Phonecast()
{
    poll_timer_.stop();
    disconnect(feed_, nullptr, this, nullptr);
    EndStream();
    PhonecastMonitor::Instance()->TrackPlayed(this, nullptr);
    QMutexLocker lock(&video_lock_);
    delete texture_;
    texture_ = nullptr;
}

void Phonecast::Poll()
{
    const int state = feed_->GetCurrState();
    receiver_listened_ = receiver_listened_ || state >= 5;
    if (state == kStreaming) {
        if (!audio_started_) {
            if (!StartAudio())
                return;
            // Set before the report: the report waits in a nested event loop that runs this timer.
            audio_started_ = true;
            Singleton<DataStatis>::Instance(true)->Add(PhonecastKeys::kStatStreaming);
        }
        if (!PlayAudio())
            return;
        if (!ShowVideo(audio_clock_))
            return;
        default_shown_ = false;
        poll_timer_.start(kPollIntervalMs);
        return;
    }
    if (!default_shown_) {
        ShowDefault();
        poll_timer_.start(kPollIntervalMs);
    }
}

void Phonecast::ShowDefault()
{
    default_shown_ = true;
    // The stream is over: the next one starts with its own sound output and clock.
    EndStream();
    if (XElement* element = ConfigElement()) {
        size_ = default_image_.GetSize();
        WriteItemSize(element);
        const int state = feed_->GetCurrState();
        if (state == 6 || state == kStreaming)
            LiftSceneItem();
    }
    QMutexLocker lock(&video_lock_);
    delete texture_;
    texture_ = nullptr;
}

void Phonecast::EndStream()
{
    DeleteAudioOutput();
    audio_started_ = false;
    audio_packet_.Clear();
    audio_held_ = false;
    audio_waiting_.clear();
    audio_waiting_bytes_ = 0;
    video_packet_.Clear();
    video_held_ = false;
    audio_clock_ = 0;
}

bool Phonecast::StartAudio()
{
    const int rate = feed_->GetAudioSampleRate();
    if (rate <= 0)
        return false; // no sound decoded yet: pictures wait, and so does the output
    const int sampleSize = feed_->GetAudioSampleSize();
    const PcmFormat pcm{rate, feed_->GetAudioChannelCount(), PcmFormat::IntegerType(sampleSize)};
    if (API->GetAudioSink(this) && pcm.IsValid() && pcm.BytesPerSample() * 8 == sampleSize) {
        // The host mixes the sound itself: no sound device is needed, and it takes all there is.
        sink_format_ = pcm;
        audio_to_sink_ = true;
        audio_bytes_per_second_ = rate * pcm.BytesPerFrame();
        audio_frame_bytes_ = pcm.BytesPerFrame();
        return true;
    }
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(feed_->GetAudioChannelCount());
    format.setSampleSize(sampleSize);
    format.setCodec(QStringLiteral("audio/pcm"));
    // 8-bit PCM is unsigned, wider PCM signed (what the decoder delivers and sound servers take).
    format.setSampleType(sampleSize > 8 ? QAudioFormat::SignedInt : QAudioFormat::UnSignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (device.isNull() || !device.isFormatSupported(format)) {
        qDebug() << "Raw audio format not supported by backend, cannot play audio.";
        feed_->Stop();
        ShowWarning(QStringLiteral("系统不支持音频格式，投屏失败"));
        return false;
    }
    audio_output_ = new QAudioOutput(device, format);
    audio_output_->setBufferSize(format.bytesForDuration(qint64(kAudioBufferMs) * 1000));
    audio_device_ = audio_output_->start();
    audio_bytes_per_second_ = format.bytesForDuration(1000000);
    audio_frame_bytes_ = format.bytesPerFrame();
    if (!audio_device_ || audio_output_->error() != QAudio::NoError) {
        // The output stays until the cast ends (deleting it runs the event loop, and this poll
        // with it); the phone's pictures play on without sound.
        audio_unheard_ = true;
        LogLine(QStringLiteral("Phonecast::StartAudio no sound output could be opened (error %d): the cast plays "
                               "without sound"),
            int(audio_output_->error()));
    }
    return true;
}

bool Phonecast::PlayAudio()
{
    if (feed_->GetAudioSampleRate() <= 0 || (!audio_device_ && !audio_to_sink_ && !audio_unheard_))
        return audio_clock_ != 0;
    // Everything the receiver has decoded is taken on each pass (the output writes what it has room
    // for), so sound never waits in the receiver behind a pass that took one packet.
    WriteWaitingSound();
    for (int fetched = 0; fetched < kMaxSoundPacketsPerPass; ++fetched) {
        if (!feed_->GetDecodedAudioData(&audio_packet_)) {
            ShowWarning(QStringLiteral("读取音频数据错误，请重新连接"));
            return false;
        }
        VariableRingBuffer* buffer = audio_packet_.buffer;
        if (!buffer || buffer->GetReadableSize() <= 0) {
            audio_packet_.Clear();
            break;
        }
        audio_waiting_bytes_ += buffer->GetReadableSize();
        audio_waiting_.emplace_back(audio_packet_.timestamp, std::unique_ptr<VariableRingBuffer>(buffer));
        audio_packet_.buffer = nullptr; // the list owns it now
        WriteWaitingSound();
    }
    DropLateSound();
    audio_held_ = !audio_waiting_.empty();
    return audio_clock_ != 0;
}

void Phonecast::WriteWaitingSound()
{
    while (!audio_waiting_.empty()) {
        VariableRingBuffer* buffer = audio_waiting_.front().second.get();
        const long n = buffer->GetReadableSize();
        // What the output has room for is written now, the rest of the packet waits for a later pass,
        // and the clock moves once all of it is written. (Waiting for room for the whole packet can
        // wait forever: a sound server that starts playing only once its buffer is full never frees
        // room when the space left is smaller than a packet.)
        const qint64 freeBytes = audio_to_sink_ || audio_unheard_ ? LLONG_MAX : audio_output_->bytesFree();
        long chunk = long(std::min<qint64>(freeBytes, n));
        if (chunk < n && audio_frame_bytes_ > 1)
            chunk -= chunk % audio_frame_bytes_; // whole sample frames only
        if (chunk <= 0)
            return;
        QByteArray bytes(int(chunk), Qt::Uninitialized);
        uchar* dst = reinterpret_cast<uchar*>(bytes.data());
        const long got = chunk == n ? buffer->ReadAll(&dst) : buffer->Read(&dst, chunk);
        audio_waiting_bytes_ -= got;
        if (audio_unheard_) {
            audio_bytes_dropped_ += got;
            PhonecastMonitor::Instance()->ReportSoundDropped(got);
            AdvanceAudioClock(audio_waiting_.front().first);
            audio_waiting_.pop_front();
            continue;
        }
        const qint64 written =
            audio_to_sink_ ? WriteToSink(bytes.constData(), got) : audio_device_->write(bytes.constData(), got);
        if (written > 0) {
            audio_bytes_written_ += written;
            PhonecastMonitor::Instance()->ReportSoundWritten(written);
        }
        if (written < got) {
            const long dropped = got - long(std::max<qint64>(written, 0));
            qDebug() << QStringLiteral("丢弃音频数据 %1 字节").arg(dropped);
            LogLine(QStringLiteral("丢弃音频数据 %d 字节"), int(dropped));
        }
        if (buffer->GetReadableSize() > 0)
            return; // the rest waits for room
        AdvanceAudioClock(audio_waiting_.front().first);
        audio_waiting_.pop_front();
    }
}

void Phonecast::DropLateSound()
{
    // Sound the output had no room for is late by what the output already holds. Beyond
    // kMaxSoundBacklogMs it is dropped, oldest first, and the clock moves past it: the phone's sound
    // and, through the clock, its pictures stay live instead of keeping a backlog for good.
    const qint64 limit = qint64(audio_bytes_per_second_) * kMaxSoundBacklogMs / 1000;
    long dropped = 0;
    while (audio_waiting_.size() > 1 && audio_waiting_bytes_ > limit) {
        const long n = audio_waiting_.front().second->GetReadableSize();
        dropped += n;
        audio_waiting_bytes_ -= n;
        AdvanceAudioClock(audio_waiting_.front().first);
        audio_waiting_.pop_front();
    }
    if (dropped <= 0)
        return;
    audio_bytes_dropped_ += dropped;
    audio_bytes_dropped_unlogged_ += dropped;
    PhonecastMonitor::Instance()->ReportSoundDropped(dropped);
    // Once a second at most while it goes on (a busy computer may drop a little on many passes).
    if (!audio_drop_logged_.isValid() || audio_drop_logged_.elapsed() >= 1000) {
        LogLine(QStringLiteral("Phonecast::DropLateSound %lld bytes of late sound dropped to stay live"),
            static_cast<long long>(audio_bytes_dropped_unlogged_));
        audio_bytes_dropped_unlogged_ = 0;
        audio_drop_logged_.start();
    }
}

void Phonecast::AdvanceAudioClock(quint32 stamp)
{
    if (stamp < audio_clock_)
        stamp = audio_clock_ + 1;
    audio_clock_ = stamp;
}

/*
 * Video payload, one or more pictures back to back:
 *   u32 LE  header: bits 0-15 width, bits 16-31 height
 *   width * height * 4 bytes  pixels B, G, R, A; rows top to bottom, no padding
 */
bool Phonecast::ShowVideo(quint32 audioClock)
{
    // Every packet whose sound has been written is taken in this pass, and only the newest of their
    // pictures is uploaded: a pass never shows an older picture when a newer one is due.
    QByteArray picture;
    int pictureWidth = 0, pictureHeight = 0;
    quint32 pictureStamp = 0;
    for (int fetched = 0; fetched < kMaxPicturePacketsPerPass; ++fetched) {
        if (!video_held_ && !feed_->GetDecodedVideoData(&video_packet_)) {
            ShowWarning(QStringLiteral("读取视频数据错误，请重新连接"));
            return false;
        }
        VariableRingBuffer* buffer = video_packet_.buffer;
        if (!buffer || buffer->GetReadableSize() <= 0) {
            video_packet_.Clear();
            video_held_ = false;
            break;
        }
        if (audioClock < video_packet_.timestamp) {
            video_held_ = true; // the picture waits until the sound has caught up
            break;
        }
        ReadNewestPicture(buffer, &picture, &pictureWidth, &pictureHeight, &pictureStamp, video_packet_.timestamp);
        video_packet_.Clear();
        video_held_ = false;
    }
    if (!picture.isEmpty())
        UploadPicture(picture, pictureWidth, pictureHeight, pictureStamp);
    return true;
}

void Phonecast::ReadNewestPicture(VariableRingBuffer* buffer, QByteArray* picture, int* width, int* height,
    quint32* stamp, quint32 packetStamp)
{
    // Only the newest complete picture is kept. Buffers are sized by what the packet holds, so a
    // corrupt header cannot ask for more memory than arrived.
    while (buffer->GetReadableSize() > 0) {
        uchar header[4];
        uchar* headerDst = header;
        const long headerRead = buffer->Read(&headerDst, 4);
        if (headerRead != 4) {
            qDebug() << QStringLiteral("实际读取出的画面数据不对 %1, 实际读取 %2").arg(4).arg(headerRead);
            LogLine(QStringLiteral("实际读取出的画面数据不对 %d, 实际读取 %d"), 4, int(headerRead));
            continue;
        }
        const quint32 word = qFromLittleEndian<quint32>(header);
        const int w = int(word & 0xFFFFu), h = int(word >> 16);
        const long expected = long(w) * long(h) * 4;
        QByteArray pixels(int(std::min(expected, buffer->GetReadableSize())), Qt::Uninitialized);
        uchar* pixelDst = reinterpret_cast<uchar*>(pixels.data());
        const long read = pixels.isEmpty() ? 0 : buffer->Read(&pixelDst, pixels.size());
        if (read != expected || expected == 0) {
            qDebug() << QStringLiteral("实际读取出的画面数据不对 %1, 实际读取 %2").arg(expected).arg(read);
            LogLine(QStringLiteral("实际读取出的画面数据不对 %d, 实际读取 %d"), int(std::min<long>(expected, INT_MAX)),
                int(read));
            continue;
        }
        *picture = pixels;
        *width = w;
        *height = h;
        *stamp = packetStamp;
    }
}

void Phonecast::UploadPicture(const QByteArray& pixels, int width, int height, quint32 timestamp)
{
    QMutexLocker lock(&video_lock_);
    if (texture_ && (texture_->Width() != UINT(width) || texture_->Height() != UINT(height))) {
        delete texture_;
        texture_ = nullptr;
    }
    if (!texture_) {
        size_ = Vect2(float(width), float(height));
        if (XElement* element = ConfigElement()) {
            WriteItemSize(element);
            LiftSceneItem();
        }
        if (!GS) {
            LogLine(QStringLiteral("Phonecast::UploadPicture no graphics system to upload to"));
            return;
        }
        // The decoder's 32-bit pixels are bytes B, G, R, A.
        texture_ = GS->CreateTexture(UINT(width), UINT(height), GS_BGRA, nullptr, false, false);
    }
    texture_->SetImage(pixels.constData(), GS_IMAGEFORMAT_BGRA, UINT(width) * 4);
    ++pictures_shown_;
    const QImage shown = texture_->GetImage();
    lock.unlock();
    PhonecastMonitor::Instance()->ReportPicture(shown, timestamp);
}

void Phonecast::Tick(float seconds)
{
    default_image_.Tick(seconds);
}

void Phonecast::Render(const Vect2& pos, const Vect2& size)
{
    QMutexLocker lock(&video_lock_);
    Texture* texture = texture_ ? texture_ : default_image_.GetTexture();
    if (texture && GS)
        GS->DrawSprite(texture, 0xFFFFFFFF, pos.x, pos.y, pos.x + size.x, pos.y + size.y);
}

Vect2 Phonecast::GetSize() const
{
    return size_;
}

void Phonecast::UpdateSettings()
{
    // The wizard keeps nothing that changes the drawing.
}

void Phonecast::VelmarEndScene(bool ending)
{
    if (!ending)
        return;
    poll_timer_.stop();
    if (feed_->GetCurrState() > 5)
        feed_->Stop();
    DeleteAudioOutput();
}

void Phonecast::HandleMirroringEnded()
{
    Scene* scene = API->GetScene();
    if (!scene)
        return;
    poll_timer_.stop();
    DeleteAudioOutput();
    SceneItem* item = OwnItem();
    if (!item || !receiver_listened_) {
        // A receiver that never came up (its port taken): the default image stays, and a new start
        // waits for the wizard. No item to hand back after a session: the source starts the receiver
        // for the next phone itself.
        LogLine(receiver_listened_ ? QStringLiteral("Phonecast::HandleMirroringEnded no scene item; listening again")
                                   : QStringLiteral("Phonecast::HandleMirroringEnded the receiver never listened; the default image stays"));
        if (receiver_listened_ && feed_->GetCurrState() <= 1)
            feed_->StartServer();
        receiver_listened_ = feed_->GetCurrState() >= 5;
        default_shown_ = false;
        poll_timer_.start(kPollIntervalMs);
        return;
    }
    // The host makes the item's source anew on its next frame (this source included): the fresh
    // source shows the default image and polls the receiver again.
    API->LockScene();
    scene->ReinitSceneItem(item);
    API->UnlockScene();
}

qint64 Phonecast::WriteToSink(const char* data, long bytes)
{
    AudioSink* sink = API->GetAudioSink(this);
    const long frames = audio_frame_bytes_ > 0 ? bytes / audio_frame_bytes_ : 0;
    if (!sink || frames <= 0)
        return 0; // counted as dropped: the host took its sink away
    sink->WriteAudio(sink_format_, data, size_t(frames));
    sink_bytes_played_ += frames * audio_frame_bytes_;
    return frames * audio_frame_bytes_;
}

void Phonecast::DeleteAudioOutput()
{
    audio_to_sink_ = false;
    audio_unheard_ = false;
    if (!audio_output_)
        return;
    audio_bytes_played_before_ += AudioBytesPlayedNow();
    // Taken out of the members first: the sound backend's destructor runs the event loop, which can
    // come back here (the poll timer, the receiver's signals).
    QAudioOutput* output = audio_output_;
    audio_output_ = nullptr;
    audio_device_ = nullptr;
    output->stop();
    delete output;
}

qint64 Phonecast::AudioBytesPlayedNow() const
{
    if (!audio_output_ || audio_bytes_per_second_ <= 0)
        return 0;
    return audio_output_->processedUSecs() * audio_bytes_per_second_ / 1000000;
}

qint64 Phonecast::AudioBytesPlayed() const
{
    // Sound handed to the host's sink is played by the host as it arrives.
    return audio_bytes_played_before_ + AudioBytesPlayedNow() + sink_bytes_played_;
}

XElement* Phonecast::ConfigElement() const
{
    return data_ ? data_->GetParent() : nullptr;
}

void Phonecast::WriteItemSize(XElement* element) const
{
    element->SetInt(PhonecastKeys::kCX, int(size_.x));
    element->SetInt(PhonecastKeys::kCY, int(size_.y));
}

SceneItem* Phonecast::OwnItem() const
{
    Scene* scene = API->GetScene();
    for (UINT i = 0; scene && i < scene->NumSceneItems(); ++i) {
        SceneItem* item = scene->GetSceneItem(i);
        if (item->GetSource() == this)
            return item;
    }
    return nullptr;
}

void Phonecast::LiftSceneItem()
{
    SceneItem* item = OwnItem();
    if (!item)
        return;
    item->MoveToTop();
    item->Update();
}
