#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class IngestFigures;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

/// The ingest's decoding side, on a thread of its own: FFmpeg's RTMP listen mode on a private
/// loopback URL (only the front relay, which has checked the stream key, connects there), then
/// H.264 and AAC decoded with libavcodec, one push after the other. What arrives and what decodes
/// goes to IngestFigures; the newest picture is kept as an FFmpeg frame and turned into a QImage
/// only when asked for.
///
/// Every blocking FFmpeg call returns within ~100 ms of Stop(), or of Abort() once a push is open
/// (the interrupt callback), and a push silent for kIdleLimitMs ends.
class IngestDecoder {
public:
    struct Hooks {
        std::function<QByteArray()> url;               ///< the private URL to listen on now
        std::function<void()> started;                 ///< a push was opened
        std::function<void(const QString& why)> ended; ///< that push ended
    };

    IngestDecoder(IngestFigures* figures, Hooks hooks);
    ~IngestDecoder();
    IngestDecoder(const IngestDecoder&) = delete;
    IngestDecoder& operator=(const IngestDecoder&) = delete;

    void Start();
    void Stop();
    /// Ends the push that is open, `why` naming its end; the decoder then listens again with the
    /// URL of that moment. While it only waits for a publisher it goes on waiting on the same
    /// listener (the relay in front gates the key).
    void Abort(const QString& why);

    /// The newest decoded picture (RGB32), null before the first.
    QImage LastPicture() const;

    static constexpr qint64 kIdleLimitMs = 10000;

private:
    static int Interrupt(void* self);
    void Run();
    /// One listen and, when a client came, its push. False when no push was opened.
    bool RunOnce();
    bool OpenDecoder(int index);
    void Decode(AVCodecContext* codec, AVPacket* packet, bool video);
    void TakeSound(const AVFrame* frame);
    void Close();

    IngestFigures* figures_;
    Hooks hooks_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> generation_{0};
    int listening_generation_ = 0;
    mutable std::mutex why_lock_;
    QString abort_why_;
    std::atomic<bool> reading_{false};
    std::atomic<qint64> last_read_ms_{0};

    // Decoder thread only.
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    int video_stream_ = -1;
    int audio_stream_ = -1;
    AVFrame* frame_ = nullptr;
    std::vector<float> mono_;
    bool rate_seen_ = false;  ///< the metadata's frame rate was read for this push
    double rate_ = 0;         ///< that rate
    int profile_ = -1000;     ///< the H.264 profile of the last picture (FF_PROFILE_*), -1000: none yet
    bool bright_ = false;     ///< the last picture was a flash
    qint64 quiet_samples_ = 0; ///< samples without a loud one up to now (for a beep's start)

    mutable std::mutex picture_lock_;
    AVFrame* picture_ = nullptr; ///< a reference to the newest decoded picture
};
