#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>
#include <vector>

/// What the ingest has seen, as one value: read by tests, the summary and the JSON report.
struct IngestFiguresSnapshot {
    /// One accepted push, from the decoder's first byte to its end.
    struct Push {
        QString startedAt; ///< ISO 8601, UTC, milliseconds
        QString endedAt;   ///< empty while the push is on
        qint64 durationMs = 0;
        qint64 frames = 0;
        qint64 keyframes = 0;
        QString why; ///< how it ended ("connection closed", "ingest crashed", ...)
    };

    bool pushing = false;
    int pushes = 0;  ///< accepted pushes in all
    int refused = 0; ///< connections refused (wrong or stale key, a second publisher, bad RTMP)
    int crashes = 0;
    qint64 frames = 0; ///< video frames received, all pushes
    qint64 keyframes = 0;
    qint64 decodedFrames = 0; ///< video frames the decoder turned into pictures
    qint64 audioFrames = 0;   ///< AAC packets received
    qint64 bytes = 0;         ///< audio and video payload bytes
    int width = 0;            ///< of the newest decoded picture
    int height = 0;
    double fps = 0;          ///< video frames per second over the last 10 s of the push that is on,
                             ///< or of the last one as it ended
    double kbps = 0;         ///< payload kilobits per second, same window
    int stalls = 0;          ///< gaps > 500 ms between video frames while a push is on
    qint64 longestGapMs = 0; ///< longest gap between video frames of one push
    double audioDbfs = -120; ///< RMS level of the last second of sound (-120: silence or none)
    double audioHz = 0;      ///< dominant frequency of the last second of sound (0: none)
    double framerate = 0;    ///< the frame rate the push's metadata names (onMetaData; 0: none)
    qint64 stepMinMs = 0;    ///< shortest and longest step between successive video timestamps
    qint64 stepMaxMs = 0;    ///< of the push (FLV's milliseconds)
    /// Sound against picture, from a synchronised signal (a flash in the picture with a beep in the
    /// sound at the same instant): the beep's start less the flash's, by the stream's timestamps,
    /// in ms (positive: the sound is late). The first pair and the newest; 0 without a pair.
    /// Every frame rate the metadata named during the push, in order (one entry per change; a
    /// pusher that steps its rate down announces it anew). At most kHistory entries.
    QList<double> framerates;
    /// Video timestamp steps other than 1000/framerate (within 1 ms) while that rate is in force;
    /// the step into a new rate is not judged. 0: constant frame rate, as the metadata says.
    qint64 unevenSteps = 0;
    qint64 keyIntervalMaxMs = 0; ///< longest interval between keyframes of the push, by timestamp
    /// AVC sequence headers (parameter sets) of the push: the stream's first and every new one
    /// (an encoder opened anew mid-stream sends its own).
    int sequenceHeaders = 0;
    /// The H.264 profiles the pictures decoded with, one entry per change ("High", "Constrained
    /// Baseline"); at most kHistory entries.
    QStringList profiles;
    /// Video packets the decoder refused and pictures it could only partly decode, all pushes:
    /// 0 for a stream a viewer sees whole.
    qint64 decodeErrors = 0;
    static constexpr int kHistory = 64;
    int syncPairs = 0;
    double avOffsetMs = 0;
    double avOffsetLastMs = 0;
    QList<Push> connections;

    QJsonObject Json() const;
    /// The summary block: "ingest: ..." then indented lines.
    QStringList Lines() const;
};

/// The ingest's bookkeeping. The decoder thread feeds it, any thread reads it; every call takes
/// the one lock. Times are milliseconds on the caller's monotonic clock, passed in, so the
/// windows and stalls can be checked with made-up times.
class IngestFigures {
public:
    static constexpr qint64 kWindowMs = 10000;
    static constexpr qint64 kStallMs = 500;

    void PushStarted(qint64 nowMs, const QString& wallTime);
    void PushEnded(qint64 nowMs, const QString& wallTime, const QString& why);
    void VideoPacket(qint64 nowMs, int bytes, bool key);
    void AudioPacket(qint64 nowMs, int bytes);
    void Picture(int width, int height);
    /// Mono samples in [-1, 1] at `rate`; the last second is kept for level and frequency.
    void Sound(const float* samples, int count, int rate);
    void Refused();
    void Crashed();
    /// The frame rate the push's metadata names.
    void StreamRate(double fps);
    /// A video packet's timestamp (ms), in the order received, and whether it is a keyframe.
    void VideoTimestamp(qint64 ms, bool key);
    /// A sequence header (the stream's parameter sets) arrived.
    void SequenceHeader();
    /// The profile the newest picture decoded with (FFmpeg's name).
    void Profile(const QString& name);
    /// A video packet the decoder refused, or a picture it could only conceal.
    void DecodeError();
    /// A flash seen in the picture and a beep's start heard in the sound, at stream times (ms); a
    /// flash and a beep within kSyncPairMs of each other make a pair.
    void Flash(double ms);
    void Beep(double ms);
    static constexpr double kSyncPairMs = 500;

    IngestFiguresSnapshot Snapshot(qint64 nowMs) const;
    bool Pushing() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return totals_.pushing;
    }

    /// RMS of `samples` in dBFS (a full-scale square wave is 0), at least -120.
    static double LevelDbfs(const std::vector<float>& samples);
    /// The frequency of the strongest spectral peak (Hann window, FFmpeg's real DFT over the
    /// largest power of two of samples held), 0 when the sound is silent.
    static double DominantHz(const std::vector<float>& samples, int rate);

private:
    struct Arrival {
        qint64 ms;
        int bytes;
        bool video;
    };
    void Trim(qint64 nowMs) const;
    /// With mutex_ held: fps and kbps of the window ending at `nowMs`.
    void Rates(qint64 nowMs, double* fps, double* kbps) const;

    mutable std::mutex mutex_;
    IngestFiguresSnapshot totals_;
    mutable std::deque<Arrival> window_; ///< the current push's last kWindowMs
    qint64 push_started_ms_ = 0;
    qint64 last_video_ms_ = -1;
    std::vector<float> sound_; ///< ring of the last second
    size_t sound_next_ = 0;
    bool sound_full_ = false;
    int sound_rate_ = 0;
    qint64 last_pts_ms_ = -1;
    qint64 last_key_ms_ = -1;
    bool rate_changed_ = false; ///< the next timestamp step is the one into a new rate
    double flash_ms_ = -1; ///< the newest flash not yet paired, -1: none
    double beep_ms_ = -1;  ///< the newest beep not yet paired, -1: none
    void Pair();
};
