/*
 * Turns the host's canvas pictures and S16 sound into H.264 and AAC packets through FFmpeg. Each
 * encoder is opened once, which sets up its codec context and one reusable AVFrame. After that,
 * every Encode, EncodeAgain or Feed fills that frame, sends it, and drains the ready packets
 * through ReceivePackets into the caller's vector. VideoEncoder keeps the last converted picture
 * in its frame, so EncodeAgain and TakePictureOf can repeat it or hand it on. AudioEncoder buffers
 * samples until a whole encoder block is there, and stamps each block from a running sample
 * counter.
 */
#include "VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

QString FfmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

namespace {

// Hands out every packet the encoder has ready.
bool ReceivePackets(AVCodecContext* codec, std::vector<AVPacket*>* packets, QString* error)
{
    for (;;) {
        AVPacket* packet = av_packet_alloc();
        if (!packet) {
            *error = QStringLiteral("out of memory");
            return false;
        }
        const int got = avcodec_receive_packet(codec, packet);
        // EAGAIN (the encoder wants more input) and EOF both end the drain normally and free the
        // unused packet. Packets appended on earlier rounds stay in the caller's vector even when
        // a later round fails.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            av_packet_free(&packet);
            return true;
        }
        if (got < 0) {
            av_packet_free(&packet);
            *error = FfmpegError(got);
            return false;
        }
        packets->push_back(packet);
    }
}

} // namespace

VideoEncoder::~VideoEncoder()
{
    // Members stay null when Open was never called or stopped early; these FFmpeg free functions
    // accept null.
    avcodec_free_context(&codec_);
    sws_freeContext(scaler_);
    av_frame_free(&frame_);
}

bool VideoEncoder::Open(const Settings& settings, QString* error)
{
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) {
        *error = QStringLiteral("FFmpeg has no libx264 encoder");
        return false;
    }
    codec_ = avcodec_alloc_context3(x264);
    frame_ = av_frame_alloc();
    if (!codec_ || !frame_) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    codec_->width = settings.width;
    codec_->height = settings.height;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    // x264's rate control and keyframe interval follow `framerate` (force-cfr), the timestamps
    // the grid's time base, so a lower rate keeps its bit rate and its keyframes 2 s apart.
    codec_->time_base = AVRational{1, settings.grid_fps > 0 ? settings.grid_fps : settings.fps};
    // Example: fps 15 with grid_fps 30 gives a time base of 1/30 s, so successive pictures' pts
    // step by 2. framerate 15 makes gop_size and keyint_min 30 pictures, still 2 s.
    codec_->framerate = AVRational{settings.fps, 1};
    codec_->gop_size = 2 * settings.fps;
    codec_->keyint_min = 2 * settings.fps;
    codec_->max_b_frames = 0;
    // kbps is widened before multiplying, so large values don't overflow int. 2500 becomes
    // 2,500,000 bit/s, which is also the buffer size in bits: one second's worth.
    const int64_t bitRate = int64_t(settings.kbps) * 1000;
    codec_->bit_rate = bitRate;
    codec_->rc_min_rate = 0;
    codec_->rc_max_rate = bitRate;
    codec_->rc_buffer_size = int(bitRate); // one second
    // What libswscale writes below: BT.601, limited range.
    codec_->colorspace = AVCOL_SPC_SMPTE170M;
    codec_->color_primaries = AVCOL_PRI_SMPTE170M;
    codec_->color_trc = AVCOL_TRC_SMPTE170M;
    codec_->color_range = AVCOL_RANGE_MPEG;
    if (settings.global_header)
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // One thread: x264's own slice threads would compete with the host's GUI thread for the
    // cores (on two cores the host's frame time p99 went from ~5 to 12-69 ms live); one thread
    // keeps up with 1280x720 at 30 fps with veryfast (~19 ms of CPU a frame).
    codec_->thread_count = 1;
    // scenecut=0 keeps keyframes to the fixed interval. nal-hrd cbr, with the equal max rate and
    // buffer above, asks for constant bit rate.
    av_opt_set(codec_->priv_data, "preset", settings.preset.constData(), 0);
    av_opt_set(codec_->priv_data, "tune", "zerolatency", 0);
    av_opt_set(codec_->priv_data, "nal-hrd", "cbr", 0);
    av_opt_set(codec_->priv_data, "x264-params", "scenecut=0:force-cfr=1", 0);
    int result = avcodec_open2(codec_, x264, nullptr);
    if (result < 0) {
        *error = QStringLiteral("libx264 would not open: %1").arg(FfmpegError(result));
        return false;
    }
    // The frame is allocated once at the output size and reused for every picture; Encode scales
    // pictures of another size into it.
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = settings.width;
    frame_->height = settings.height;
    result = av_frame_get_buffer(frame_, 0);
    if (result < 0) {
        *error = FfmpegError(result);
        return false;
    }
    return true;
}

bool VideoEncoder::Encode(QImage image, qint64 pts, std::vector<AVPacket*>* packets, QString* error)
{
    // Format_ARGB32(_Premultiplied) and RGB32 are BGRA in memory on a little-endian machine; the
    // canvas is opaque, so premultiplied or not reads the same.
    QImage converted;
    // source points at the caller's image when its bytes are already BGRA, which avoids a copy;
    // otherwise it points at a converted copy.
    const QImage* source = &image;
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_RGB32) {
        converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        source = &converted;
    }
    // sws_getCachedContext keeps the existing scaler while the source size is unchanged and builds
    // a new one when it changes, so successive calls may bring different sizes.
    scaler_ = sws_getCachedContext(scaler_, source->width(), source->height(), AV_PIX_FMT_BGRA, codec_->width,
                                   codec_->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) {
        *error = QStringLiteral("no conversion from %1x%2").arg(source->width()).arg(source->height());
        return false;
    }
    // The encoder may still hold a reference to the frame's buffer from the previous send.
    // make_writable then gives the frame its own buffer, so that earlier picture is not
    // overwritten.
    int result = av_frame_make_writable(frame_);
    if (result < 0) {
        *error = FfmpegError(result);
        return false;
    }
    const uint8_t* planes[4] = {source->constBits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(source->bytesPerLine()), 0, 0, 0};
    sws_scale(scaler_, planes, strides, 0, source->height(), frame_->data, frame_->linesize);
    image = QImage();
    converted = QImage();
    has_picture_ = true;
    return EncodeAgain(pts, packets, error);
}

bool VideoEncoder::TakePictureOf(const VideoEncoder& other)
{
    // Both frames must exist and have the same size, since av_frame_copy copies and does not
    // rescale. On any failure has_picture_ keeps its old value.
    if (!other.has_picture_ || !frame_ || !other.frame_ || frame_->width != other.frame_->width
        || frame_->height != other.frame_->height || av_frame_make_writable(frame_) < 0
        || av_frame_copy(frame_, other.frame_) < 0)
        return false;
    has_picture_ = true;
    return true;
}

bool VideoEncoder::EncodeAgain(qint64 pts, std::vector<AVPacket*>* packets, QString* error)
{
    if (!has_picture_) {
        *error = QStringLiteral("no picture to repeat");
        return false;
    }
    // The same buffer is sent again with only pts changed, so the encoder takes it as one more
    // picture.
    frame_->pts = pts;
    const int result = avcodec_send_frame(codec_, frame_);
    if (result < 0) {
        *error = QStringLiteral("libx264: %1").arg(FfmpegError(result));
        return false;
    }
    return ReceivePackets(codec_, packets, error);
}

AudioEncoder::~AudioEncoder()
{
    avcodec_free_context(&codec_);
    swr_free(&resampler_);
    av_frame_free(&frame_);
}

bool AudioEncoder::Open(int kbps, bool globalHeader, QString* error)
{
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) {
        *error = QStringLiteral("FFmpeg has no AAC encoder");
        return false;
    }
    codec_ = avcodec_alloc_context3(aac);
    frame_ = av_frame_alloc();
    if (!codec_ || !frame_) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO; // swr_alloc_set_opts2 takes it non-const
    av_channel_layout_copy(&codec_->ch_layout, &stereo);
    codec_->sample_rate = 48000;
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->bit_rate = int64_t(kbps) * 1000;
    codec_->time_base = AVRational{1, 48000};
    if (globalHeader)
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(codec_, aac, nullptr);
    if (result < 0) {
        *error = QStringLiteral("the AAC encoder would not open: %1").arg(FfmpegError(result));
        return false;
    }
    // Input and output share layout and rate, so the resampler only turns interleaved S16 into
    // planar float. Each call returns as many sample frames as it takes.
    result = swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_FLTP, 48000, &stereo, AV_SAMPLE_FMT_S16, 48000, 0,
                                 nullptr);
    if (result >= 0)
        result = swr_init(resampler_);
    if (result < 0) {
        *error = QStringLiteral("libswresample: %1").arg(FfmpegError(result));
        return false;
    }
    frame_->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_copy(&frame_->ch_layout, &stereo);
    frame_->sample_rate = 48000;
    // frame_size is known only after avcodec_open2; the frame holds exactly one encoder block.
    frame_->nb_samples = codec_->frame_size;
    result = av_frame_get_buffer(frame_, 0);
    if (result < 0) {
        *error = FfmpegError(result);
        return false;
    }
    // The encoder's first packet starts `initial_padding` frames before the first sample fed:
    // counting from there makes the first packet's timestamp 0, which FLV can carry.
    next_pts_ = codec_->initial_padding;
    return true;
}

qint64 AudioEncoder::PrimingNs() const
{
    // Example: an initial_padding of 1024 gives 1024 × 1,000,000,000 / 48000 = 21,333,333 ns. With
    // no codec context it is 0.
    return codec_ ? qint64(codec_->initial_padding) * 1'000'000'000LL / 48000 : 0;
}

bool AudioEncoder::Feed(const int16_t* samples, int frames, std::vector<AVPacket*>* packets, QString* error)
{
    // pending_ holds interleaved samples, two per sample frame: the leftovers from earlier calls
    // followed by the new ones.
    pending_.insert(pending_.end(), samples, samples + size_t(frames) * 2);
    const int block = codec_->frame_size;
    size_t used = 0;
    // Example: block 1024 with 2,500 samples pending (1,250 frames) encodes one block of 2,048
    // samples and keeps 452 for the next call.
    while (pending_.size() - used >= size_t(block) * 2) {
        int result = av_frame_make_writable(frame_);
        if (result < 0) {
            *error = FfmpegError(result);
            return false;
        }
        // Reads straight from pending_ at the current offset. The vector isn't changed inside the
        // loop, so the pointer stays valid.
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(pending_.data() + used)};
        result = swr_convert(resampler_, frame_->data, block, in, block);
        // Anything but a full block counts as failure, because each encoder frame takes exactly
        // frame_size samples.
        if (result != block) {
            *error =
                QStringLiteral("libswresample: %1").arg(result < 0 ? FfmpegError(result) : QStringLiteral("short"));
            return false;
        }
        used += size_t(block) * 2;
        frame_->nb_samples = block;
        // pts advances one block per frame, continuing from initial_padding, so timestamps count
        // sample frames.
        frame_->pts = next_pts_;
        next_pts_ += block;
        result = avcodec_send_frame(codec_, frame_);
        if (result < 0) {
            *error = QStringLiteral("AAC: %1").arg(FfmpegError(result));
            return false;
        }
        if (!ReceivePackets(codec_, packets, error))
            return false;
    }
    // Consumed samples are removed once, after the loop, rather than per block.
    pending_.erase(pending_.begin(), pending_.begin() + used);
    return true;
}
