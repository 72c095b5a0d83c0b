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

void Log(const char* function, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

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

std::chrono::steady_clock::rep Now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Decoding errors in a row after which a stream counts as malformed and its connection ends.
constexpr int kMaxErrorsInARow = 25;

// Time stamps in milliseconds of the stream's clock; video and audio share it.
quint32 Milliseconds(int64_t ts, AVRational base)
{
    if (ts == AV_NOPTS_VALUE)
        return 0;
    return static_cast<quint32>(av_rescale_q(ts, base, AVRational{1, 1000}));
}

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

} // namespace

RtmpDecoder::RtmpDecoder(RtmpServer* server, QByteArray privateUrl)
    : m_server(server)
    , m_url(std::move(privateUrl))
    , m_pictures(std::make_unique<PictureConverter>())
    , m_sound(std::make_unique<SoundConverter>())
{
    m_frame = av_frame_alloc();
}

RtmpDecoder::~RtmpDecoder()
{
    Close();
    av_frame_free(&m_frame);
}

int RtmpDecoder::Interrupt(void* opaque)
{
    auto* self = static_cast<RtmpDecoder*>(opaque);
    if (self->m_server->Stopping())
        return 1;
    if (!self->m_reading.load())
        return 0;  // waiting for a phone takes as long as it takes
    const auto idle = std::chrono::steady_clock::duration(Now() - self->m_lastRead.load());
    return idle > kIdleLimit ? 1 : 0;
}

bool RtmpDecoder::RunOnce()
{
    m_format = avformat_alloc_context();
    if (!m_format)
        return false;
    m_format->interrupt_callback = {&RtmpDecoder::Interrupt, this};
    m_format->flags |= AVFMT_FLAG_NOBUFFER;
    m_format->probesize = 32 * 1024;
    m_format->max_analyze_duration = 0;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "listen", "1", 0);
    av_dict_set(&options, "tcp_nodelay", "1", 0);
    m_reading = false;
    const int opened = avformat_open_input(&m_format, m_url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // avformat_open_input frees the context on failure.
        if (!m_server->Stopping())
            Log("RunOnce", "no stream opened: %s", ErrorText(opened).constData());
        Close();
        m_server->ChangeState(6, 5);  // accepted by the relay, gone before its first packet
        return false;
    }

    m_server->BeginSession();
    m_lastRead = Now();
    m_reading = true;
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    QByteArray why;
    while (!m_server->Stopping()) {
        const int read = av_read_frame(m_format, packet.get());
        if (read < 0) {
            why = read == AVERROR_EOF ? QByteArray("end of stream") : ErrorText(read);
            break;
        }
        m_lastRead = Now();
        const int index = packet->stream_index;
        bool keep = true;
        if (index == m_videoStream || index == m_audioStream || OpenDecoder(index)) {
            if (index == m_videoStream)
                keep = Decode(m_video, packet.get(), true);
            else if (index == m_audioStream)
                keep = Decode(m_audio, packet.get(), false);
        } else if (m_videoStream == -2) {
            keep = false;  // OpenDecoder refused the stream
        }
        av_packet_unref(packet.get());
        if (!keep) {
            why = "connection ended by the decoder";
            break;
        }
    }
    if (m_server->Stopping())
        why = "server stopped";
    Log("RunOnce", "connection ended: %s", why.constData());
    Close();
    m_server->EndSession();
    return true;
}

bool RtmpDecoder::OpenDecoder(int index)
{
    if (index < 0 || static_cast<unsigned>(index) >= m_format->nb_streams)
        return false;
    const AVStream* stream = m_format->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO;
    const bool audio = par->codec_type == AVMEDIA_TYPE_AUDIO;
    if ((video && m_videoStream != -1) || (audio && m_audioStream != -1) || (!video && !audio))
        return false;
    if (video && (par->width != 0 || par->height != 0) && !PictureSizeAllowed(par->width, par->height)) {
        Log("OpenDecoder", "stream announces a %dx%d picture, more than %dx%d: refused", par->width, par->height,
            kMaxPictureSide, kMaxPictureSide);
        m_videoStream = -2;
        return false;
    }
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        Log("OpenDecoder", "no decoder for %s stream %d (codec %d)", video ? "video" : "audio", index, par->codec_id);
        (video ? m_videoStream : m_audioStream) = -3;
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
        (video ? m_videoStream : m_audioStream) = -3;
        return false;
    }
    if (video) {
        m_video = context;
        m_videoStream = index;
    } else {
        m_audio = context;
        m_audioStream = index;
    }
    return true;
}

bool RtmpDecoder::Decode(AVCodecContext* codec, AVPacket* packet, bool video)
{
    PictureConverter& pictures = *m_pictures;
    SoundConverter& sound = *m_sound;
    int sent = avcodec_send_packet(codec, packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
        if (++m_errorsInARow >= kMaxErrorsInARow) {
            Log("Decode", "%d %s packets in a row not decoded (%s): stream malformed", m_errorsInARow,
                video ? "video" : "audio", ErrorText(sent).constData());
            return false;
        }
        return true;
    }
    for (;;) {
        const int got = avcodec_receive_frame(codec, m_frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            break;
        if (got < 0) {
            if (++m_errorsInARow >= kMaxErrorsInARow) {
                Log("Decode", "%d %s frames in a row not decoded (%s): stream malformed", m_errorsInARow,
                    video ? "video" : "audio", ErrorText(got).constData());
                return false;
            }
            break;
        }
        m_errorsInARow = 0;
        const AVRational base = m_format->streams[video ? m_videoStream : m_audioStream]->time_base;
        const quint32 ms = Milliseconds(m_frame->best_effort_timestamp, base);
        if (video) {
            if (!PictureSizeAllowed(m_frame->width, m_frame->height)) {
                Log("Decode", "picture of %dx%d, more than %dx%d: refused", m_frame->width, m_frame->height,
                    kMaxPictureSide, kMaxPictureSide);
                av_frame_unref(m_frame);
                return false;
            }
            auto payload = pictures.Convert(m_frame);
            if (payload)
                m_server->PushVideo(ms, std::move(payload));
        } else {
            auto pcm = sound.Convert(m_frame);
            if (pcm) {
                m_server->SetAudioFormat(sound.SampleRate(), sound.ChannelCount(), 16);
                m_server->PushAudio(ms, std::move(pcm));
            } else if (!m_soundRefused) {
                m_soundRefused = true;
                Log("Decode", "sound of %d Hz, %d channels not converted", m_frame->sample_rate,
                    m_frame->ch_layout.nb_channels);
            }
        }
        av_frame_unref(m_frame);
    }
    return true;
}

void RtmpDecoder::Close()
{
    m_reading = false;
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    avformat_close_input(&m_format);
    m_videoStream = -1;
    m_audioStream = -1;
    m_errorsInARow = 0;
    m_soundRefused = false;
}
