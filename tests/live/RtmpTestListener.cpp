/*
 * Runs an RTMP server on loopback with libavformat's listen mode on a thread of its own and
 * records what each push delivers into a shared State guarded by one mutex. Start takes a free
 * port from the system, launches Run on it, then polls the kernel's socket table until FFmpeg
 * listens there. Run accepts up to 100 pushes one after another; each accepted push resets the
 * per-push counters, counts packets, and when decoding keeps the last picture as an image and the
 * left channel as floats. The getters take the same mutex, so the test's thread reads consistent
 * values while Run writes. ToneAmplitude and Rms then measure the collected samples.
 */
#include "RtmpTestListener.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <sys/syscall.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

// The counters, picture and sound are guarded by `lock`. `stopping` is atomic because FFmpeg's
// interrupt callback reads it on the listener thread without taking the lock.
struct RtmpTestListener::State {
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    int sessions = 0;
    int sessions_ended = 0;
    int video_frames = 0;
    int keyframes = 0;
    qint64 video_bytes = 0;
    qint64 last_video_pts_ms = -1;
    QImage picture;
    std::vector<float> audio; // left channel, the newest 20 s
    qint64 audio_frames = 0;
    int audio_gaps = 0;
};

RtmpTestListener::RtmpTestListener(bool decode)
    : decode_(decode)
    , state_(std::make_unique<State>())
{
}

RtmpTestListener::~RtmpTestListener()
{
    // The interrupt callback then returns 1, so a blocked avformat_open_input or av_read_frame
    // gives up and Run's loops end, which lets the join return.
    state_->stopping = true;
    if (state_->thread.joinable())
        state_->thread.join();
}

bool RtmpTestListener::Start(QString* error)
{
    // A port the system has just handed out is free for the moment it takes FFmpeg to bind it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        *error = probe.errorString();
        return false;
    }
    // The probe is closed so that FFmpeg, started next in Run, can bind the same port.
    port_ = probe.serverPort();
    probe.close();
    state_->thread = std::thread(&RtmpTestListener::Run, this);
    if (!WaitListening()) {
        *error = QStringLiteral("FFmpeg's listener did not listen on port %1").arg(port_);
        return false;
    }
    return true;
}

bool RtmpTestListener::WaitListening(int timeoutMs) const
{
    // /proc/net/tcp: "sl local_address rem_address st ...", addresses as hex "0100007F:PORT", state
    // 0A is LISTEN.
    const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port_, 16).toUpper().rightJustified(4, '0');
    // The table is polled every 10 ms, so the default 10000 ms allows about 1001 reads. For port
    // 1935, which is hex 78F, the line looked for reads "0100007F:078F" with state 0A.
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (table.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : table.readAll().split('\n')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
                    return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

QString RtmpTestListener::Url(const QString& key) const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(port_).arg(key);
}

// The guard lives until the return, so each getter returns a copy of its field taken under the
// lock.
#define LOCKED(expr)                                 \
    std::lock_guard<std::mutex> guard(state_->lock); \
    return expr
int RtmpTestListener::Sessions() const
{
    LOCKED(state_->sessions);
}
int RtmpTestListener::SessionsEnded() const
{
    LOCKED(state_->sessions_ended);
}
int RtmpTestListener::VideoFrames() const
{
    LOCKED(state_->video_frames);
}
int RtmpTestListener::Keyframes() const
{
    LOCKED(state_->keyframes);
}
qint64 RtmpTestListener::VideoBytes() const
{
    LOCKED(state_->video_bytes);
}
QImage RtmpTestListener::LastPicture() const
{
    LOCKED(state_->picture);
}
qint64 RtmpTestListener::AudioFrames() const
{
    LOCKED(state_->audio_frames);
}
int RtmpTestListener::AudioGaps() const
{
    LOCKED(state_->audio_gaps);
}
qint64 RtmpTestListener::LastVideoPtsMs() const
{
    LOCKED(state_->last_video_pts_ms);
}
#undef LOCKED

std::vector<float> RtmpTestListener::LastAudio(int frames) const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    // A request is clamped to what is held. For example, asking for 48000 frames with 960000 held
    // returns the newest 48000 frames.
    const size_t n = std::min(state_->audio.size(), size_t(frames));
    return std::vector<float>(state_->audio.end() - n, state_->audio.end());
}

void RtmpTestListener::Run()
{
    // The kernel thread id is recorded for ThreadId before anything else runs on this thread.
    tid_ = long(syscall(SYS_gettid));
    const QByteArray url = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port_).toUtf8();
    auto interrupt = [](void* opaque) { return static_cast<State*>(opaque)->stopping.load() ? 1 : 0; };
    // Each round is one listen plus one push, and a failed open simply starts the next round. The
    // stop flag is checked again before every listen.
    for (int round = 0; round < 100 && !state_->stopping; ++round) {
        AVFormatContext* format = avformat_alloc_context();
        format->interrupt_callback = {interrupt, state_.get()};
        format->flags |= AVFMT_FLAG_NOBUFFER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "listen", "1", 0);
        const int opened = avformat_open_input(&format, url.constData(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0)
            continue; // freed by FFmpeg
        {
            // Sessions and sessions_ended carry over from push to push. Everything else describes
            // only the current push and starts again from zero.
            std::lock_guard<std::mutex> guard(state_->lock);
            ++state_->sessions;
            state_->video_frames = 0;
            state_->keyframes = 0;
            state_->video_bytes = 0;
            state_->last_video_pts_ms = -1;
            state_->audio.clear();
            state_->audio_frames = 0;
            state_->audio_gaps = 0;
        }
        std::vector<AVCodecContext*> decoders;
        SwsContext* scaler = nullptr;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        AVFrame* bgra = av_frame_alloc();
        double nextAudioPtsMs = -1; // AAC frames are 1,024 samples, 21.33 ms, in whole-ms timestamps
        bool dropped = false;
        // The drain lambda pulls every frame the decoder has ready. The lock is taken per frame,
        // so the test's reads can slip in between frames.
        auto drain = [&](AVCodecContext* decoder, bool video) {
            while (avcodec_receive_frame(decoder, frame) >= 0) {
                std::lock_guard<std::mutex> guard(state_->lock);
                if (video) {
                    // libswscale writes whole SIMD blocks: into a buffer FFmpeg padded, never
                    // straight into a QImage whose rows end at the picture's edge.
                    bgra->format = AV_PIX_FMT_BGRA;
                    bgra->width = frame->width;
                    bgra->height = frame->height;
                    // When the buffer cannot be allocated, the picture is skipped and is not
                    // counted in video_frames.
                    if (av_frame_get_buffer(bgra, 0) < 0)
                        continue;
                    // The source and target sizes are the same, so only the pixel format changes.
                    // The cached context is reused as long as size and format stay the same.
                    scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                                  frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                                  nullptr, nullptr);
                    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, bgra->data, bgra->linesize);
                    // copy() detaches the image from bgra's buffer, which is released on the next
                    // line.
                    state_->picture =
                        QImage(bgra->data[0], bgra->width, bgra->height, bgra->linesize[0], QImage::Format_RGB32)
                            .copy();
                    av_frame_unref(bgra);
                    ++state_->video_frames;
                } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                    const float* left = reinterpret_cast<const float*>(frame->data[0]);
                    state_->audio.insert(state_->audio.end(), left, left + frame->nb_samples);
                    state_->audio_frames += frame->nb_samples;
                    // At 48 kHz, 20 s is 960000 samples; older samples are cut off the front.
                    // audio_frames keeps counting past this cap.
                    if (state_->audio.size() > 20 * 48000)
                        state_->audio.erase(state_->audio.begin(), state_->audio.end() - 20 * 48000);
                }
            }
        };
        // The loop also ends when av_read_frame fails, which includes the pusher closing the
        // connection.
        while (!state_->stopping && !dropped && av_read_frame(format, packet) >= 0) {
            const AVStream* stream = format->streams[packet->stream_index];
            const bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            // For example, with a time base of 1/90000, a pts of 180000 becomes 2000 ms.
            const qint64 ptsMs = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000});
            if (video) {
                std::lock_guard<std::mutex> guard(state_->lock);
                state_->video_bytes += packet->size;
                state_->last_video_pts_ms = ptsMs;
                if (packet->flags & AV_PKT_FLAG_KEY)
                    ++state_->keyframes;
                // Without decoding, video_frames counts video packets rather than pictures.
                if (!decode_)
                    ++state_->video_frames;
            } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                // A packet at 1000 ms sets the expected next start to 1021.33 ms. A next packet at
                // 1021 or 1022 passes, while one at 1024 exceeds 1023.33 and counts as a gap. The
                // 2 ms slack absorbs the whole-ms timestamps.
                if (nextAudioPtsMs >= 0 && ptsMs > nextAudioPtsMs + 2) {
                    std::lock_guard<std::mutex> guard(state_->lock);
                    ++state_->audio_gaps;
                }
                nextAudioPtsMs = ptsMs + 1024 * 1000.0 / 48000;
            }
            if (decode_) {
                // Streams can appear after the open, so the list grows to nb_streams and new slots
                // start out null.
                if (decoders.size() < format->nb_streams)
                    decoders.resize(format->nb_streams, nullptr);
                AVCodecContext*& decoder = decoders[packet->stream_index];
                // A decoder is made when its stream's first packet arrives. If that fails, the
                // slot stays null and creation is tried again on the stream's next packet.
                if (!decoder) {
                    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
                    decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
                    if (decoder) {
                        avcodec_parameters_to_context(decoder, stream->codecpar);
                        decoder->thread_count = 1;
                        if (avcodec_open2(decoder, codec, nullptr) < 0)
                            avcodec_free_context(&decoder);
                    }
                }
                if (decoder && avcodec_send_packet(decoder, packet) >= 0)
                    drain(decoder, video);
            }
            av_packet_unref(packet);
            // The drop check runs after every packet. Once video_frames reaches the limit, the
            // read loop ends and the connection is closed.
            const int dropAfter = drop_after_.load();
            if (dropAfter > 0) {
                std::lock_guard<std::mutex> guard(state_->lock);
                dropped = state_->video_frames >= dropAfter;
            }
        }
        for (AVCodecContext*& decoder : decoders) {
            // When a push is dropped, the flush is skipped, so the picture count stays at the drop
            // point.
            if (decoder && !dropped && avcodec_send_packet(decoder, nullptr) >= 0) // the pictures still inside
                drain(decoder, decoder->codec_type == AVMEDIA_TYPE_VIDEO);
            avcodec_free_context(&decoder);
        }
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_frame_free(&bgra);
        av_packet_free(&packet);
        avformat_close_input(&format);
        // A drop happens only once: the limit is cleared, so the next push runs to its end.
        if (dropped)
            drop_after_ = 0;
        std::lock_guard<std::mutex> guard(state_->lock);
        // This count rises only after the round's FFmpeg objects have been freed.
        ++state_->sessions_ended;
    }
}

// The Goertzel recurrence ends with the squared magnitude of the `hz` bin, and 2·√power/N turns
// that into an amplitude. For a sine of amplitude A over whole cycles the magnitude is A·N/2,
// which gives back A. max() guards against a slightly negative power caused by rounding.
double ToneAmplitude(const std::vector<float>& samples, double hz, int rate)
{
    if (samples.empty())
        return 0;
    const double w = 2 * M_PI * hz / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(0.0, power)) / samples.size();
}

// For example, a sine of amplitude 0.5 gives about 0.354, that is 0.5/√2.
double Rms(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (float x : samples)
        sum += double(x) * x;
    return std::sqrt(sum / samples.size());
}
