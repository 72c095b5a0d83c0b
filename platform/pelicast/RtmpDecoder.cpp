/*
 * Runs FFmpeg as a listening RTMP endpoint on a private URL, one connection per RunOnce. RunOnce
 * waits for the connection, tells the server a session began, and reads packets. It opens a
 * decoder for the first video and the first audio stream as their packets appear. Frames pass
 * through PictureConverter or SoundConverter into the server's PushVideo and PushAudio. Interrupt
 * is handed to FFmpeg so that blocking calls end when the server stops or reads go idle. The
 * stream index fields hold -1 before a decoder opens, -2 for video refused by size (which ends the
 * connection) and -3 for a stream with no usable decoder (whose packets are dropped).
 */
#include "RtmpDecoder.h"

#include "MediaConverters.h"
#include "RtmpServer.h"

#include "LogManager.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <memory>

namespace {

void Log(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Text beyond the 512-byte buffer is cut off by vsnprintf.
void Log(const char* function, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Singleton<LogManager>::Instance(true)->ToFile("RtmpDecoder::%s %s", function, text);
}

QByteArray ErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QByteArray(text);
}

// Raw steady-clock ticks fit in an atomic; Interrupt turns a difference back into a duration.
std::chrono::steady_clock::rep Now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Decoding errors in a row after which a stream counts as malformed and its connection ends.
constexpr int kMaxErrorsInARow = 25;

// Time stamps in milliseconds of the stream's clock; video and audio share it.
quint32 Milliseconds(int64_t ts, AVRational base)
{
    // A missing time stamp becomes 0; larger values wrap at 32 bits.
    if (ts == AV_NOPTS_VALUE)
        return 0;
    return static_cast<quint32>(av_rescale_q(ts, base, AVRational{1, 1000}));
}

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

} // namespace

RtmpDecoder::RtmpDecoder(RtmpServer* server, QByteArray privateUrl)
    : server_(server)
    , url_(std::move(privateUrl))
    , pictures_(std::make_unique<PictureConverter>())
    , sound_(std::make_unique<SoundConverter>())
{
    frame_ = av_frame_alloc();
}

RtmpDecoder::~RtmpDecoder()
{
    Close();
    av_frame_free(&frame_);
}

// FFmpeg polls this during blocking I/O, and a nonzero return aborts the call.
int RtmpDecoder::Interrupt(void* opaque)
{
    auto* self = static_cast<RtmpDecoder*>(opaque);
    if (self->server_->Stopping())
        return 1;
    if (!self->reading_.load())
        return 0; // waiting for a phone takes as long as it takes
    // After the stream opens, a read stalled longer than kIdleLimit is aborted.
    const auto idle = std::chrono::steady_clock::duration(Now() - self->last_read_.load());
    return idle > kIdleLimit ? 1 : 0;
}

bool RtmpDecoder::RunOnce()
{
    format_ = avformat_alloc_context();
    if (!format_)
        return false;
    format_->interrupt_callback = {&RtmpDecoder::Interrupt, this};
    format_->flags |= AVFMT_FLAG_NOBUFFER;
    format_->probesize = 32 * 1024;
    format_->max_analyze_duration = 0;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "listen", "1", 0);
    av_dict_set(&options, "tcp_nodelay", "1", 0);
    // reading_ stays false while waiting for the connection, so the idle limit does not apply
    // then.
    reading_ = false;
    const int opened = avformat_open_input(&format_, url_.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // avformat_open_input frees the context on failure.
        if (!server_->Stopping())
            Log("RunOnce", "no stream opened: %s", ErrorText(opened).constData());
        Close();
        server_->ChangeState(6, 5); // accepted by the relay, gone before its first packet
        return false;
    }

    server_->BeginSession();
    // last_read_ is set before reading_, so Interrupt never measures idleness from an old time.
    last_read_ = Now();
    reading_ = true;
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    QByteArray why;
    while (!server_->Stopping()) {
        const int read = av_read_frame(format_, packet.get());
        if (read < 0) {
            why = read == AVERROR_EOF ? QByteArray("end of stream") : ErrorText(read);
            break;
        }
        last_read_ = Now();
        const int index = packet->stream_index;
        bool keep = true;
        // A stream's first packet opens its decoder; on success the index matches below and that
        // same packet is decoded.
        if (index == video_stream_ || index == audio_stream_ || OpenDecoder(index)) {
            if (index == video_stream_)
                keep = Decode(video_, packet.get(), true);
            else if (index == audio_stream_)
                keep = Decode(audio_, packet.get(), false);
        } else if (video_stream_ == -2) {
            keep = false; // OpenDecoder refused the stream
        }
        // Each packet is unreferenced so the next read reuses it.
        av_packet_unref(packet.get());
        if (!keep) {
            why = "connection ended by the decoder";
            break;
        }
    }
    // When stopping, the read error came from Interrupt, so the stop is the reason logged.
    if (server_->Stopping())
        why = "server stopped";
    Log("RunOnce", "connection ended: %s", why.constData());
    Close();
    server_->EndSession();
    return true;
}

// Returns true only when a decoder is now open for this index.
bool RtmpDecoder::OpenDecoder(int index)
{
    if (index < 0 || static_cast<unsigned>(index) >= format_->nb_streams)
        return false;
    const AVStream* stream = format_->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO;
    const bool audio = par->codec_type == AVMEDIA_TYPE_AUDIO;
    // Only the first video and the first audio stream are taken; other kinds and later streams of
    // the same kind are ignored.
    if ((video && video_stream_ != -1) || (audio && audio_stream_ != -1) || (!video && !audio))
        return false;
    // A 0x0 size means none was announced; Decode checks each picture anyway.
    if (video && (par->width != 0 || par->height != 0) && !PictureSizeAllowed(par->width, par->height)) {
        Log("OpenDecoder", "stream announces a %dx%d picture, more than %dx%d: refused", par->width, par->height,
            kMaxPictureSide, kMaxPictureSide);
        video_stream_ = -2;
        return false;
    }
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        Log("OpenDecoder", "no decoder for %s stream %d (codec %d)", video ? "video" : "audio", index, par->codec_id);
        (video ? video_stream_ : audio_stream_) = -3;
        return false;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context || avcodec_parameters_to_context(context, par) < 0) {
        avcodec_free_context(&context);
        return false;
    }
    context->pkt_timebase = stream->time_base;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Slices in parallel add no delay; frame threads add a frame per thread.
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 2;
    // The decoder's own buffers stay within what a picture may be.
    context->max_pixels = static_cast<int64_t>(kMaxPictureSide) * kMaxPictureSide;
    const int opened = avcodec_open2(context, codec, nullptr);
    if (opened < 0) {
        Log("OpenDecoder", "%s decoder not opened: %s", codec->name, ErrorText(opened).constData());
        avcodec_free_context(&context);
        (video ? video_stream_ : audio_stream_) = -3;
        return false;
    }
    if (video) {
        video_ = context;
        video_stream_ = index;
    } else {
        audio_ = context;
        audio_stream_ = index;
    }
    return true;
}

// Returns false to end the connection. Failures of send and receive share one counter, reset by
// any decoded frame: 24 failures and then a frame start over, while the 25th failure in a row ends
// the stream.
bool RtmpDecoder::Decode(AVCodecContext* codec, AVPacket* packet, bool video)
{
    PictureConverter& pictures = *pictures_;
    SoundConverter& sound = *sound_;
    int sent = avcodec_send_packet(codec, packet);
    // EAGAIN on send is not counted as an error.
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
        if (++errors_in_a_row_ >= kMaxErrorsInARow) {
            Log("Decode", "%d %s packets in a row not decoded (%s): stream malformed", errors_in_a_row_,
                video ? "video" : "audio", ErrorText(sent).constData());
            return false;
        }
        return true;
    }
    for (;;) {
        const int got = avcodec_receive_frame(codec, frame_);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            break;
        if (got < 0) {
            if (++errors_in_a_row_ >= kMaxErrorsInARow) {
                Log("Decode", "%d %s frames in a row not decoded (%s): stream malformed", errors_in_a_row_,
                    video ? "video" : "audio", ErrorText(got).constData());
                return false;
            }
            break;
        }
        errors_in_a_row_ = 0;
        // Times come from the stream's own time base.
        const AVRational base = format_->streams[video ? video_stream_ : audio_stream_]->time_base;
        const quint32 ms = Milliseconds(frame_->best_effort_timestamp, base);
        if (video) {
            // This is checked per frame, since the stream may announce no size or change size
            // mid-stream.
            if (!PictureSizeAllowed(frame_->width, frame_->height)) {
                Log("Decode", "picture of %dx%d, more than %dx%d: refused", frame_->width, frame_->height,
                    kMaxPictureSide, kMaxPictureSide);
                av_frame_unref(frame_);
                return false;
            }
            auto payload = pictures.Convert(frame_);
            if (payload)
                server_->PushVideo(ms, std::move(payload));
        } else {
            auto pcm = sound.Convert(frame_);
            if (pcm) {
                // The format is reported with every frame, so the server follows any change the
                // converter picks up.
                server_->SetAudioFormat(sound.SampleRate(), sound.ChannelCount(), 16);
                server_->PushAudio(ms, std::move(pcm));
            } else if (!sound_refused_) {
                sound_refused_ = true;
                Log("Decode", "sound of %d Hz, %d channels not converted", frame_->sample_rate,
                    frame_->ch_layout.nb_channels);
            }
        }
        av_frame_unref(frame_);
    }
    return true;
}

// FFmpeg's free functions null the pointers they free, so a second Close (as in the destructor)
// frees nothing again. Resetting the indexes to -1 lets the next RunOnce open decoders afresh.
void RtmpDecoder::Close()
{
    reading_ = false;
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    avformat_close_input(&format_);
    video_stream_ = -1;
    audio_stream_ = -1;
    errors_in_a_row_ = 0;
    sound_refused_ = false;
}
