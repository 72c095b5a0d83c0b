#include "FlvPublisher.h"

#include "LivePusher.h"
#include "VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cerrno>

FlvPublisher::FlvPublisher(const std::atomic<bool>* stopping)
    : stopping_(stopping)
{
}

FlvPublisher::~FlvPublisher()
{
    Close();
}

int FlvPublisher::Interrupt(void* opaque)
{
    auto* self = static_cast<FlvPublisher*>(opaque);
    if (self->stopping_->load() && !self->closing_.load())
        return 1;
    const qint64 deadline = self->deadline_ns_.load();
    if (deadline != 0 && LivePusher::NowNs() > deadline) {
        self->timed_out_ = true;
        return 1;
    }
    return 0;
}

void FlvPublisher::ArmDeadline(int ms)
{
    timed_out_ = false;
    deadline_ns_ = ms > 0 ? LivePusher::NowNs() + qint64(ms) * 1'000'000 : 0;
}

bool FlvPublisher::Open(const QString& url, int connectTimeoutMs, Failure* failure)
{
    masked_url_ = LiveOutput::MaskedUrl(url);
    const QByteArray address = url.toUtf8();
    if (!url.startsWith(QLatin1String("rtmp://")) && !url.startsWith(QLatin1String("rtmps://"))) {
        *failure = {LiveOutput::Other, QStringLiteral("not an RTMP address: %1").arg(masked_url_)};
        return false;
    }
    int result = avformat_alloc_output_context2(&format_, nullptr, "flv", address.constData());
    if (result < 0 || !format_) {
        *failure = {LiveOutput::Other, QStringLiteral("no FLV muxer: %1").arg(FfmpegError(result))};
        return false;
    }
    format_->interrupt_callback.callback = &FlvPublisher::Interrupt;
    format_->interrupt_callback.opaque = this;
    // Every packet goes out as it is written: a live picture must not wait in a buffer.
    format_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "rtmp,rtmps,tcp,tls", 0);
    ArmDeadline(connectTimeoutMs);
    result = avio_open2(&format_->pb, address.constData(), AVIO_FLAG_WRITE, &format_->interrupt_callback, &options);
    av_dict_free(&options);
    const bool timedOut = timed_out_;
    ArmDeadline(0);
    if (result >= 0)
        return true;
    if (stopping_->load()) {
        *failure = {LiveOutput::Other, QStringLiteral("stopped while connecting")};
        return false;
    }
    if (timedOut) {
        *failure = {LiveOutput::Unreachable,
                    QStringLiteral("no answer from %1 within %2 s").arg(masked_url_).arg(connectTimeoutMs / 1000.0)};
        return false;
    }
    switch (result) {
    case AVERROR(ECONNREFUSED):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
    case AVERROR(ETIMEDOUT):
    case AVERROR(EADDRNOTAVAIL):
    case AVERROR(ECONNRESET):
    case AVERROR(EPIPE):
    case AVERROR_EOF: // closed before the handshake's answer: nobody behind a tunnel or proxy
        *failure = {LiveOutput::Unreachable,
                    QStringLiteral("cannot reach the ingest at %1: %2").arg(masked_url_, FfmpegError(result))};
        return false;
    case AVERROR_PROTOCOL_NOT_FOUND:
    case AVERROR(EINVAL):
        *failure = {LiveOutput::Other, QStringLiteral("cannot push to %1: %2").arg(masked_url_, FfmpegError(result))};
        return false;
    default:
        // The RTMP conversation began (a closed connection after the handshake reads as EIO, an
        // error answer as a negative status): the ingest turned the publish down.
        *failure = {LiveOutput::Refused,
                    QStringLiteral("the ingest at %1 refused the push (stream key not accepted?): %2")
                        .arg(masked_url_, FfmpegError(result))};
        return false;
    }
}

int FlvPublisher::AddStream(const AVCodecContext* codec)
{
    AVStream* stream = avformat_new_stream(format_, nullptr);
    if (!stream)
        return -1;
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    return stream->index;
}

bool FlvPublisher::WriteHeader(Failure* failure)
{
    // A live connection cannot be rewound: no duration or size to patch in at the end.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "flvflags", "no_duration_filesize", 0);
    ArmDeadline(kWriteStallMs);
    const int result = avformat_write_header(format_, &options);
    ArmDeadline(0);
    av_dict_free(&options);
    if (result < 0) {
        broken_ = true;
        *failure = {LiveOutput::Dropped,
                    QStringLiteral("the connection to %1 failed: %2").arg(masked_url_, FfmpegError(result))};
        return false;
    }
    header_written_ = true;
    return true;
}

bool FlvPublisher::Write(AVPacket* packet, int index, const AVCodecContext* codec, Failure* failure)
{
    AVStream* stream = format_->streams[index];
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = index;
    ArmDeadline(kWriteStallMs);
    const int result = av_write_frame(format_, packet);
    const bool timedOut = timed_out_;
    ArmDeadline(0);
    if (result < 0) {
        broken_ = true;
        if (!stopping_->load())
            *failure = {
                LiveOutput::Dropped,
                timedOut ? QStringLiteral("the ingest at %1 took no data for %2 s")
                               .arg(masked_url_)
                               .arg(kWriteStallMs / 1000)
                         : QStringLiteral("the connection to %1 was lost: %2").arg(masked_url_, FfmpegError(result))};
        return false;
    }
    return true;
}

qint64 FlvPublisher::BytesWritten() const
{
    return format_ && format_->pb ? avio_tell(format_->pb) : 0;
}

void FlvPublisher::Close()
{
    if (!format_)
        return;
    closing_ = true;
    ArmDeadline(kCloseGraceMs);
    if (header_written_ && !broken_)
        av_write_trailer(format_);
    if (format_->pb)
        avio_closep(&format_->pb);
    avformat_free_context(format_);
    format_ = nullptr;
    ArmDeadline(0);
}
