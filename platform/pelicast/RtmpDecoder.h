#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

class PictureConverter;
class RtmpServer;
class SoundConverter;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

/// One connection on the decoder side: waits (FFmpeg's RTMP listen mode on the private loopback
/// URL) for the relay to pass on an accepted push, then reads, decodes and converts until the
/// stream ends, fails or the server stops. Everything it decodes goes to the server's queues.
///
/// Tuned for delay, not throughput: no demuxer buffering, a small probe, no frame threads (slices
/// only) and the decoders' low-delay mode. Any blocking FFmpeg call returns within ~100 ms of
/// Stop through the interrupt callback; a connection silent for kIdleLimit ends.
class RtmpDecoder {
public:
    RtmpDecoder(RtmpServer* server, QByteArray privateUrl);
    ~RtmpDecoder();
    RtmpDecoder(const RtmpDecoder&) = delete;
    RtmpDecoder& operator=(const RtmpDecoder&) = delete;

    /// Serves one connection; returns when it ended. False when listening itself failed (no
    /// connection was made), so the caller can pause before listening again.
    bool RunOnce();

    static constexpr std::chrono::seconds kIdleLimit{10};

private:
    static int Interrupt(void* self);
    bool OpenDecoder(int streamIndex);
    /// False when the connection must end (a refused picture size, too many errors).
    bool Decode(AVCodecContext* codec, AVPacket* packet, bool video);
    void Close();

    RtmpServer* server_;
    const QByteArray url_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    int video_stream_ = -1;
    int audio_stream_ = -1;
    AVFrame* frame_ = nullptr;
    std::unique_ptr<PictureConverter> pictures_;
    std::unique_ptr<SoundConverter> sound_;
    int errors_in_a_row_ = 0;
    bool sound_refused_ = false; // logged once per connection
    std::atomic<bool> reading_{false};
    std::atomic<std::chrono::steady_clock::rep> last_read_{0};
};
