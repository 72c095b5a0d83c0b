#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

/// The picture's half of a push: the host's canvas (BGRA) scaled and converted to yuv420p with
/// libswscale and encoded with libx264 for live: zero-latency tuning, constant bit rate with a 1 s
/// buffer, a keyframe every 2 s and none on scene cuts. Timestamps count frames at the constant
/// frame rate (time base 1/grid_fps; FramePacer's slots, of which a lower rate uses every k-th).
/// Runs on the encoder thread only.
class VideoEncoder {
public:
    struct Settings {
        int width = 0; ///< even; pictures of another size are scaled to it
        int height = 0;
        int fps = 30;      ///< pictures per second: the rate control's and the keyframe interval's (2 s)
        int grid_fps = 0;  ///< timestamps count 1/grid_fps s (0: 1/fps); a multiple of fps
        int kbps = 2500;
        QByteArray preset = "veryfast";
        bool global_header = true; ///< FLV wants the parameter sets in the stream header
    };

    VideoEncoder() = default;
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    bool Open(const Settings& settings, QString* error);
    const AVCodecContext* Context() const { return codec_; }

    /// Encodes `image` (any QImage format; BGRA without a conversion) at frame `pts`; the packets
    /// that come out are appended to `packets` and belong to the caller (av_packet_free). The image
    /// is let go of as soon as it is converted, before the encode, so the host's canvas is shared
    /// for as short a time as can be.
    bool Encode(QImage image, qint64 pts, std::vector<AVPacket*>* packets, QString* error);
    /// Encodes the last picture again at frame `pts` (a repeat, to hold the frame rate); false
    /// with `error` before any picture.
    bool EncodeAgain(qint64 pts, std::vector<AVPacket*>* packets, QString* error);
    /// Takes over `other`'s last picture (an encoder opened anew mid-stream, of the same size), so
    /// a repeat right after the change has a picture to repeat. False when there is none or the
    /// copy failed; EncodeAgain then says so.
    bool TakePictureOf(const VideoEncoder& other);

private:
    AVCodecContext* codec_ = nullptr;
    SwsContext* scaler_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool has_picture_ = false;
};

/// The sound's half: interleaved S16 stereo at 48 kHz converted to planar float with
/// libswresample and encoded with FFmpeg's AAC encoder. Timestamps count sample frames (time base
/// 1/48000) from the first sample fed, which has timestamp 0 once the encoder's priming is taken off.
class AudioEncoder {
public:
    AudioEncoder() = default;
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    bool Open(int kbps, bool globalHeader, QString* error);
    const AVCodecContext* Context() const { return codec_; }
    /// How far the encoder's priming decodes ahead of the first sample fed (ns): that sample's
    /// timestamp, so the sound's clock starts this much before the show's.
    qint64 PrimingNs() const;

    /// Takes `frames` interleaved stereo sample frames; every full encoder frame (1,024 sample frames)
    /// is encoded and its packets appended to `packets` (the caller's).
    bool Feed(const int16_t* samples, int frames, std::vector<AVPacket*>* packets, QString* error);

private:
    AVCodecContext* codec_ = nullptr;
    struct SwrContext* resampler_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::vector<int16_t> pending_;
    qint64 next_pts_ = 0;
};

/// FFmpeg's error text for `code`.
QString FfmpegError(int code);
