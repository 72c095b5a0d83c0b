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

    RtmpServer* m_server;
    const QByteArray m_url;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    int m_videoStream = -1;
    int m_audioStream = -1;
    AVFrame* m_frame = nullptr;
    std::unique_ptr<PictureConverter> m_pictures;
    std::unique_ptr<SoundConverter> m_sound;
    int m_errorsInARow = 0;
    bool m_soundRefused = false;  // logged once per connection
    std::atomic<bool> m_reading{false};
    std::atomic<std::chrono::steady_clock::rep> m_lastRead{0};
};
