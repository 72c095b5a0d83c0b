#include "IngestDecoder.h"

#include "IngestFigures.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString WallTime()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString ErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

// Pictures larger than this are not decoded (the decoder's buffers follow the announced size).
constexpr int kMaxPictureSide = 4096;

} // namespace

IngestDecoder::IngestDecoder(IngestFigures* figures, Hooks hooks)
    : figures_(figures)
    , hooks_(std::move(hooks))
{
    frame_ = av_frame_alloc();
    picture_ = av_frame_alloc();
}

IngestDecoder::~IngestDecoder()
{
    Stop();
    av_frame_free(&frame_);
    av_frame_free(&picture_);
}

void IngestDecoder::Start()
{
    if (thread_.joinable())
        return;
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
}

void IngestDecoder::Stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

void IngestDecoder::Abort(const QString& why)
{
    {
        std::lock_guard<std::mutex> lock(why_lock_);
        abort_why_ = why;
    }
    ++generation_;
}

int IngestDecoder::Interrupt(void* opaque)
{
    auto* self = static_cast<IngestDecoder*>(opaque);
    if (self->stopping_.load())
        return 1;
    // Waiting for a publisher takes as long as it takes, and an abort leaves it be: the listener is
    // kept rather than closed and bound again (a process started meanwhile may hold a copy of it
    // until its exec, and the port would stay taken). A push under an old key never gets this far:
    // the relay in front ends it.
    if (!self->reading_.load())
        return 0;
    if (self->generation_.load() != self->listening_generation_)
        return 1;
    return NowMs() - self->last_read_ms_.load() > kIdleLimitMs ? 1 : 0;
}

void IngestDecoder::Run()
{
    int failures = 0;
    while (!stopping_) {
        if (RunOnce()) {
            failures = 0;
            continue;
        }
        // Listening failed at once (the private port taken meanwhile): back off up to 2 s.
        const int pauseMs = failures == 0 ? 0 : std::min(2000, 20 << std::min(failures - 1, 7));
        ++failures;
        for (int waited = 0; waited < pauseMs && !stopping_; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool IngestDecoder::RunOnce()
{
    listening_generation_ = generation_.load();
    const QByteArray url = hooks_.url();
    format_ = avformat_alloc_context();
    if (!format_)
        return false;
    format_->interrupt_callback = {&IngestDecoder::Interrupt, this};
    format_->flags |= AVFMT_FLAG_NOBUFFER;
    format_->probesize = 32 * 1024;
    format_->max_analyze_duration = 0;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "listen", "1", 0);
    av_dict_set(&options, "tcp_nodelay", "1", 0);
    reading_ = false;
    const qint64 listenedAt = NowMs();
    const int opened = avformat_open_input(&format_, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        format_ = nullptr; // freed by avformat_open_input
        Close();
        // A relay connection that went away after a while, or the stop: not a listening failure.
        return NowMs() - listenedAt > 100;
    }

    listening_generation_ = generation_.load(); // an abort counts from here on
    figures_->PushStarted(NowMs(), WallTime());
    if (hooks_.started)
        hooks_.started();
    last_read_ms_ = NowMs();
    reading_ = true;
    AVPacket* packet = av_packet_alloc();
    QString why;
    while (packet && !stopping_) {
        const int read = av_read_frame(format_, packet);
        if (read < 0) {
            if (generation_.load() != listening_generation_) {
                std::lock_guard<std::mutex> lock(why_lock_);
                why = abort_why_;
            } else {
                // FFmpeg's RTMP reports the publisher's closing as an I/O error.
                why =
                    read == AVERROR_EOF || read == AVERROR(EIO) ? QStringLiteral("connection closed") : ErrorText(read);
            }
            break;
        }
        const qint64 now = NowMs();
        last_read_ms_ = now;
        const int index = packet->stream_index;
        if (index == video_stream_ || index == audio_stream_ || OpenDecoder(index)) {
            if (index == video_stream_) {
                figures_->VideoPacket(now, packet->size, (packet->flags & AV_PKT_FLAG_KEY) != 0);
                const AVStream* stream = format_->streams[index];
                // FFmpeg's FLV reader puts onMetaData's "framerate" into the stream's average rate
                // (nothing else sets it here: no stream analysis runs), a later onMetaData too.
                const double rate = stream->avg_frame_rate.den > 0 ? av_q2d(stream->avg_frame_rate) : 0;
                if (!rate_seen_ || rate != rate_) {
                    rate_seen_ = true;
                    rate_ = rate;
                    figures_->StreamRate(rate);
                }
                // A sequence header after the first comes as new extradata on the next picture.
                size_t extradataSize = 0;
                if (av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &extradataSize) && extradataSize > 0)
                    figures_->SequenceHeader();
                if (packet->pts != AV_NOPTS_VALUE)
                    figures_->VideoTimestamp(av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000}),
                                             (packet->flags & AV_PKT_FLAG_KEY) != 0);
                Decode(video_, packet, true);
            } else if (index == audio_stream_) {
                figures_->AudioPacket(now, packet->size);
                Decode(audio_, packet, false);
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (stopping_)
        why = QStringLiteral("ingest stopped");
    reading_ = false;
    Close();
    figures_->PushEnded(NowMs(), WallTime(), why);
    if (hooks_.ended)
        hooks_.ended(why);
    return true;
}

bool IngestDecoder::OpenDecoder(int index)
{
    if (index < 0 || static_cast<unsigned>(index) >= format_->nb_streams)
        return false;
    const AVStream* stream = format_->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO;
    const bool audio = par->codec_type == AVMEDIA_TYPE_AUDIO;
    if ((video && video_stream_ != -1) || (audio && audio_stream_ != -1) || (!video && !audio))
        return false;
    int& slot = video ? video_stream_ : audio_stream_;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context || avcodec_parameters_to_context(context, par) < 0) {
        avcodec_free_context(&context);
        slot = -2;
        return false;
    }
    context->pkt_timebase = stream->time_base;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 1;
    context->max_pixels = static_cast<int64_t>(kMaxPictureSide) * kMaxPictureSide;
    // A damaged picture is an error to count, not one to hide.
    context->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        slot = -2;
        return false;
    }
    (video ? video_ : audio_) = context;
    slot = index;
    if (video && par->extradata_size > 0)
        figures_->SequenceHeader(); // the stream's first, from its header
    return true;
}

namespace {

/// Mean luma of a decoded picture (the first plane of a YUV picture), sampled every 8th pixel.
double MeanLuma(const AVFrame* frame)
{
    if (!frame->data[0] || frame->width <= 0 || frame->height <= 0)
        return 0;
    qint64 sum = 0;
    qint64 count = 0;
    for (int y = 0; y < frame->height; y += 8) {
        const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < frame->width; x += 8, ++count)
            sum += row[x];
    }
    return count > 0 ? double(sum) / double(count) : 0;
}

} // namespace

void IngestDecoder::Decode(AVCodecContext* codec, AVPacket* packet, bool video)
{
    if (avcodec_send_packet(codec, packet) < 0) {
        if (video)
            figures_->DecodeError();
        return; // a broken packet: the next keyframe recovers
    }
    while (avcodec_receive_frame(codec, frame_) >= 0) {
        const int64_t pts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
        const double ms = pts != AV_NOPTS_VALUE ? pts * av_q2d(codec->pkt_timebase) * 1000.0 : -1;
        if (video) {
            if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0)
                figures_->DecodeError();
            if (codec->profile != profile_) {
                profile_ = codec->profile;
                const char* name = avcodec_profile_name(codec->codec_id, codec->profile);
                figures_->Profile(name ? QString::fromLatin1(name) : QString::number(codec->profile));
            }
            // A flash: a bright picture after a dark one (the synchronised signal of a test scene).
            const double luma = MeanLuma(frame_);
            if (!bright_ && luma > 160 && ms >= 0)
                figures_->Flash(ms);
            if (luma > 160)
                bright_ = true;
            else if (luma < 100)
                bright_ = false;
            {
                std::lock_guard<std::mutex> lock(picture_lock_);
                av_frame_unref(picture_);
                av_frame_ref(picture_, frame_);
            }
            figures_->Picture(frame_->width, frame_->height);
        } else {
            TakeSound(frame_);
            // A beep's start: a loud sample after at least 100 ms without one (AAC spreads a
            // little of the onset ahead of it, below the mark).
            const qint64 quietNeeded = frame_->sample_rate / 10;
            for (size_t i = 0; i < mono_.size() && ms >= 0; ++i) {
                const float v = std::abs(mono_[i]);
                if (v > 0.2f && quiet_samples_ >= quietNeeded)
                    figures_->Beep(ms + double(i) * 1000.0 / frame_->sample_rate);
                quiet_samples_ = v <= 0.2f ? quiet_samples_ + 1 : 0;
            }
        }
        av_frame_unref(frame_);
    }
}

void IngestDecoder::TakeSound(const AVFrame* frame)
{
    // The first channel is enough to tell a tone's level and pitch.
    const int n = frame->nb_samples;
    if (n <= 0 || !frame->extended_data || !frame->extended_data[0])
        return;
    mono_.resize(static_cast<size_t>(n));
    const int channels = std::max(1, frame->ch_layout.nb_channels);
    const uint8_t* data = frame->extended_data[0];
    switch (frame->format) {
    case AV_SAMPLE_FMT_FLTP:
        std::copy_n(reinterpret_cast<const float*>(data), n, mono_.begin());
        break;
    case AV_SAMPLE_FMT_FLT:
        for (int i = 0; i < n; ++i)
            mono_[static_cast<size_t>(i)] = reinterpret_cast<const float*>(data)[i * channels];
        break;
    case AV_SAMPLE_FMT_S16P:
        for (int i = 0; i < n; ++i)
            mono_[static_cast<size_t>(i)] = reinterpret_cast<const int16_t*>(data)[i] / 32768.0f;
        break;
    case AV_SAMPLE_FMT_S16:
        for (int i = 0; i < n; ++i)
            mono_[static_cast<size_t>(i)] = reinterpret_cast<const int16_t*>(data)[i * channels] / 32768.0f;
        break;
    default:
        return; // not what an AAC decoder gives
    }
    figures_->Sound(mono_.data(), n, frame->sample_rate);
}

void IngestDecoder::Close()
{
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    avformat_close_input(&format_);
    video_stream_ = -1;
    audio_stream_ = -1;
    rate_seen_ = false;
    profile_ = -1000;
    bright_ = false;
    quiet_samples_ = 0;
}

QImage IngestDecoder::LastPicture() const
{
    std::lock_guard<std::mutex> lock(picture_lock_);
    const int w = picture_->width;
    const int h = picture_->height;
    if (!picture_->data[0] || w <= 0 || h <= 0)
        return QImage();
    SwsContext* sws = sws_getContext(w, h, static_cast<AVPixelFormat>(picture_->format), w, h, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return QImage();
    // swscale writes into a buffer laid out its own way (aligned, padded); copied out afterwards.
    uint8_t* planes[4] = {nullptr};
    int strides[4] = {0};
    QImage image;
    if (av_image_alloc(planes, strides, w, h, AV_PIX_FMT_BGRA, 64) >= 0) {
        sws_scale(sws, picture_->data, picture_->linesize, 0, h, planes, strides);
        image = QImage(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            memcpy(image.scanLine(y), planes[0] + static_cast<ptrdiff_t>(y) * strides[0], static_cast<size_t>(w) * 4);
        av_freep(&planes[0]);
    }
    sws_freeContext(sws);
    return image;
}
