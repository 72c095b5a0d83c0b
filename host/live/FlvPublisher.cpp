#include "FlvPublisher.h"

#include "IngestResolver.h"
#include "LivePush.h"
#include "LivePusher.h"
#include "RtmpTarget.h"
#include "VideoEncoder.h"

#include "FfmpegLog.h"

#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

FlvPublisher::FlvPublisher(const std::atomic<bool>* stopping)
    : stopping_(stopping)
{
    // FFmpeg's RTMP client tells a server's onStatus error only through its log ("Server error:
    // <description or code>"), then fails the call with a bare -1; the publisher lives on the push
    // thread, where FFmpeg logs it.
    FfmpegLog::SetThreadListener([this](int, const QByteArray& line) {
        static const QByteArray kMark = QByteArrayLiteral("Server error: ");
        const int at = line.indexOf(kMark);
        if (at >= 0)
            server_error_ = line.mid(at + kMark.size()).trimmed();
    });
}

FlvPublisher::~FlvPublisher()
{
    Close();
    FfmpegLog::SetThreadListener({});
}

LiveOutput::Fault FlvPublisher::FaultAfterPublish(const QByteArray& serverError, bool closed, qint64 writtenMs)
{
    if (!serverError.isEmpty())
        return LiveOutput::Refused;
    return closed && writtenMs < kRefusedWithinMs ? LiveOutput::Refused : LiveOutput::Dropped;
}

namespace {

/// FFmpeg's results for a connection the other end closed or reset.
bool ClosedByPeer(int result)
{
    return result == AVERROR(EPIPE) || result == AVERROR(ECONNRESET) || result == AVERROR_EOF
           || result == AVERROR(EIO);
}

} // namespace

FlvPublisher::Failure FlvPublisher::WriteFailure(int result, bool timedOut) const
{
    if (timedOut)
        return {LiveOutput::Dropped,
                QStringLiteral("the ingest at %1 took no data for %2 s").arg(masked_url_).arg(kWriteStallMs / 1000)};
    const LiveOutput::Fault kind = FaultAfterPublish(server_error_, ClosedByPeer(result), written_ms_);
    if (kind == LiveOutput::Dropped)
        return {kind, QStringLiteral("the connection to %1 was lost: %2").arg(masked_url_, FfmpegError(result))};
    if (!server_error_.isEmpty())
        return {kind, QStringLiteral("the ingest at %1 refused the push: %2")
                          .arg(masked_url_, QString::fromUtf8(server_error_))};
    return {kind, QStringLiteral("the ingest at %1 closed the connection before it took the stream (push refused): %2")
                      .arg(masked_url_, FfmpegError(result))};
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

namespace {

/// Connection failures after which the next address of the host is worth a try, as FFmpeg's own
/// TCP open goes on to the next address.
bool TryNextAddress(int result)
{
    switch (result) {
    case AVERROR(ECONNREFUSED):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
    case AVERROR(EADDRNOTAVAIL):
    case AVERROR(EAFNOSUPPORT):
        return true;
    default:
        return false;
    }
}

} // namespace

bool FlvPublisher::Open(const QString& url, const QString& key, int connectTimeoutMs, Failure* failure)
{
    masked_url_ = LivePush::Shown(LiveOutput::MaskedUrl(url), key);
    if (!url.startsWith(QLatin1String("rtmp://")) && !url.startsWith(QLatin1String("rtmps://"))) {
        *failure = {LiveOutput::Other, QStringLiteral("not an RTMP address: %1").arg(masked_url_)};
        return false;
    }
    RtmpTarget target;
    if (!target.Parse(url)) {
        *failure = {LiveOutput::Other, QStringLiteral("cannot push to %1: not a usable address").arg(masked_url_)};
        return false;
    }
    int result = avformat_alloc_output_context2(&format_, nullptr, "flv", nullptr);
    if (result < 0 || !format_) {
        *failure = {LiveOutput::Other, QStringLiteral("no FLV muxer: %1").arg(FfmpegError(result))};
        return false;
    }
    format_->interrupt_callback.callback = &FlvPublisher::Interrupt;
    format_->interrupt_callback.opaque = this;
    // Every packet goes out as it is written: a live picture must not wait in a buffer.
    format_->flags |= AVFMT_FLAG_FLUSH_PACKETS;

    ArmDeadline(connectTimeoutMs);
    QStringList addresses;
    QString lookupError;
    const IngestResolver::Outcome found =
        IngestResolver::Resolve(target.host, *stopping_, deadline_ns_.load(), &addresses, &lookupError);
    result = AVERROR(EINVAL);
    if (found == IngestResolver::Outcome::Resolved) {
        // A name keeps its place in the connect (tcUrl) and, for rtmps, in the certificate check;
        // FFmpeg is only handed where it lives.
        const QByteArray tcUrl = target.HostIsNumeric() ? QByteArray() : target.TcUrl().toUtf8();
        const QByteArray verifyHost =
            !target.HostIsNumeric() && target.scheme == QLatin1String("rtmps") ? target.host.toUtf8() : QByteArray();
        for (int i = 0; i < addresses.size(); ++i) {
            result = OpenAt(target.WithHost(addresses.at(i)).toUtf8(), tcUrl, verifyHost);
            if (result >= 0 || stopping_->load() || timed_out_.load() || !TryNextAddress(result))
                break;
        }
    }
    const bool timedOut = timed_out_ || found == IngestResolver::Outcome::TimedOut;
    ArmDeadline(0);
    if (result >= 0)
        return true;
    if (stopping_->load() || found == IngestResolver::Outcome::Stopped) {
        *failure = {LiveOutput::Other, QStringLiteral("stopped while connecting")};
        return false;
    }
    if (timedOut) {
        *failure = {LiveOutput::Unreachable,
                    QStringLiteral("no answer from %1 within %2 s").arg(masked_url_).arg(connectTimeoutMs / 1000.0)};
        return false;
    }
    if (found == IngestResolver::Outcome::Failed) {
        *failure = {LiveOutput::Unreachable,
                    QStringLiteral("cannot find the ingest at %1: %2").arg(masked_url_, lookupError)};
        return false;
    }
    switch (result) {
    case AVERROR(ECONNREFUSED):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
    case AVERROR(ETIMEDOUT):
    case AVERROR(EADDRNOTAVAIL):
    case AVERROR(EAFNOSUPPORT):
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
        if (!server_error_.isEmpty())
            *failure = {LiveOutput::Refused, QStringLiteral("the ingest at %1 refused the push: %2")
                                                 .arg(masked_url_, QString::fromUtf8(server_error_))};
        else
            *failure = {LiveOutput::Refused,
                        QStringLiteral("the ingest at %1 refused the push (stream key not accepted?): %2")
                            .arg(masked_url_, FfmpegError(result))};
        return false;
    }
}

int FlvPublisher::OpenAt(const QByteArray& address, const QByteArray& tcUrl, const QByteArray& verifyHost)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "rtmp,rtmps,tcp,tls", 0);
    if (!tcUrl.isEmpty())
        av_dict_set(&options, "rtmp_tcurl", tcUrl.constData(), 0);
    if (!verifyHost.isEmpty())
        av_dict_set(&options, "verifyhost", verifyHost.constData(), 0);
    const int result =
        avio_open2(&format_->pb, address.constData(), AVIO_FLAG_WRITE, &format_->interrupt_callback, &options);
    av_dict_free(&options);
    return result;
}

int FlvPublisher::AddStream(const AVCodecContext* codec)
{
    AVStream* stream = avformat_new_stream(format_, nullptr);
    if (!stream)
        return -1;
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO && codec->framerate.num > 0 && codec->framerate.den > 0) {
        // The FLV muxer writes the average rate into onMetaData's "framerate": ingests and their
        // transcoders read the stream's rate there.
        stream->avg_frame_rate = codec->framerate;
        stream->r_frame_rate = codec->framerate;
    }
    return stream->index;
}

bool FlvPublisher::WriteHeader(Failure* failure)
{
    // A live connection cannot be rewound: no duration or size to patch in at the end.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "flvflags", "no_duration_filesize", 0);
    ArmDeadline(kWriteStallMs);
    const int result = avformat_write_header(format_, &options);
    const bool timedOut = timed_out_;
    ArmDeadline(0);
    av_dict_free(&options);
    if (result < 0) {
        broken_ = true;
        *failure = WriteFailure(result, timedOut);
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
    const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    const qint64 dtsMs =
        dts != AV_NOPTS_VALUE ? av_rescale_q(dts, stream->time_base, AVRational{1, 1000}) : written_ms_;
    ArmDeadline(kWriteStallMs);
    const int result = av_write_frame(format_, packet);
    const bool timedOut = timed_out_;
    ArmDeadline(0);
    if (result < 0) {
        broken_ = true;
        if (!stopping_->load())
            *failure = WriteFailure(result, timedOut);
        return false;
    }
    written_ms_ = std::max(written_ms_, dtsMs);
    return true;
}

namespace {

void PutU16(QByteArray* out, int v)
{
    out->append(char((v >> 8) & 0xff)).append(char(v & 0xff));
}
void PutU24(QByteArray* out, qint64 v)
{
    out->append(char((v >> 16) & 0xff)).append(char((v >> 8) & 0xff)).append(char(v & 0xff));
}
void PutU32(QByteArray* out, qint64 v)
{
    PutU16(out, int((v >> 16) & 0xffff));
    PutU16(out, int(v & 0xffff));
}
void PutName(QByteArray* out, const char* name)
{
    PutU16(out, int(strlen(name)));
    out->append(name);
}
void PutNumber(QByteArray* out, const char* key, double value)
{
    PutName(out, key);
    out->append(char(0x00)); // AMF0 number
    quint64 bits;
    memcpy(&bits, &value, sizeof bits);
    PutU32(out, qint64(bits >> 32));
    PutU32(out, qint64(bits & 0xffffffffu));
}

} // namespace

// One FLV script tag, as FFmpeg's muxer writes the header's (the RTMP layer under it sends it as
// "@setDataFrame" data, which ingests keep as the stream's metadata):
//
//   0x12                       tag type: script data
//   u24 size                   of the body below
//   u24 time, u8 time >> 24    stream time, ms
//   u24 0                      stream id
//   body:  0x02 u16 10 "onMetaData"     AMF0 string
//          0x08 u32 count               AMF0 ECMA array of
//          (u16 len, key, 0x00, f64 BE)   numbers (0x01 u8 for a boolean)
//          u16 0, 0x09                  end of object
//   u32 11 + size              previous tag size
bool FlvPublisher::WriteMetadata(double fps, const AVCodecContext* video, const AVCodecContext* audio, qint64 atMs,
                                 Failure* failure)
{
    QByteArray body;
    body.append(char(0x02));
    PutName(&body, "onMetaData");
    body.append(char(0x08));
    PutU32(&body, audio ? 10 : 5);
    PutNumber(&body, "width", video->width);
    PutNumber(&body, "height", video->height);
    PutNumber(&body, "videodatarate", double(video->bit_rate) / 1024.0);
    PutNumber(&body, "framerate", fps);
    PutNumber(&body, "videocodecid", 7); // AVC
    if (audio) {
        PutNumber(&body, "audiodatarate", double(audio->bit_rate) / 1024.0);
        PutNumber(&body, "audiosamplerate", audio->sample_rate);
        PutNumber(&body, "audiosamplesize", 16);
        PutName(&body, "stereo");
        body.append(char(0x01)).append(char(audio->ch_layout.nb_channels == 2 ? 1 : 0));
        PutNumber(&body, "audiocodecid", 10); // AAC
    }
    PutU16(&body, 0);
    body.append(char(0x09));

    const qint64 at = std::max<qint64>(0, atMs);
    QByteArray tag;
    tag.append(char(0x12));
    PutU24(&tag, body.size());
    PutU24(&tag, at & 0xffffff);
    tag.append(char((at >> 24) & 0xff));
    PutU24(&tag, 0);
    tag.append(body);
    PutU32(&tag, 11 + body.size());

    ArmDeadline(kWriteStallMs);
    avio_write(format_->pb, reinterpret_cast<const unsigned char*>(tag.constData()), tag.size());
    avio_flush(format_->pb);
    const int result = format_->pb->error;
    const bool timedOut = timed_out_;
    ArmDeadline(0);
    if (result < 0) {
        broken_ = true;
        if (!stopping_->load())
            *failure = WriteFailure(result, timedOut);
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
