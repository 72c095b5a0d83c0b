#pragma once

#include "AudioFeed.h"
#include "EncoderSteps.h"
#include "FlvPublisher.h"
#include "FrameMailbox.h"
#include "LiveOutput.h"
#include "RateWindow.h"
#include "VideoEncoder.h"

#include <QImage>
#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

Q_DECLARE_LOGGING_CATEGORY(lcLive)

/// velmar_host's live output: the composed canvas and the computer's sound encoded with FFmpeg
/// (libx264, AAC) and pushed as FLV over RTMP, on threads of its own.
///
/// The host calls PushFrame on the GUI thread after each rendered frame; it costs a lock and the
/// hand-over of Qt's shared image, never an encode. A push thread connects, encodes and writes; a
/// capture thread reads the sound (AudioFeed).
///
/// One clock for picture and sound: the show starts when the first picture was composed; picture n
/// goes out at n/fps from there (FramePacer: late compositions are filled with repeats, pictures
/// the encoder could not take leave their slots empty, both counted), and each captured sample at
/// the time it was captured. The frame rate is in the stream's metadata. The push runs at normal
/// priority; when the encoder still cannot keep up it says so (Warning, with the figures) and
/// steps down by itself (EncoderSteps), and back up when the load has passed.
/// Reconnecting is the LiveSession's business: a failed push reports Failed once and ends.
class LivePusher : public LiveOutput {
    Q_OBJECT
public:
    struct Options {
        int fps = 30;
        int video_kbps = 2500;
        int audio_kbps = 128;
        /// Sound source: a source name, "@DEFAULT_MONITOR@" (what the computer plays) or "none".
        QString audio_source = QStringLiteral("@DEFAULT_MONITOR@");
        int connect_timeout_ms = 10000;
        QByteArray x264_preset = "veryfast";
        /// Makes the sound capture instead of opening `audio_source` (tests feed known sound).
        AudioFeed::CaptureFactory audio_capture;
        /// Steps the encoding down when it cannot keep up (and back up).
        bool step_down = true;
        /// Tests: decides the steps instead of the encoder's measured load, once `pictures` of the
        /// host's pictures went out (1 after the first; repeats not counted); push thread.
        std::function<EncoderSteps::Change(qint64 pictures)> step_decision;
    };

    explicit LivePusher(QObject* parent = nullptr);
    explicit LivePusher(Options options, QObject* parent = nullptr);
    ~LivePusher() override;

    /// Used by the next Start.
    void SetOptions(const Options& options);
    Options CurrentOptions() const { return options_; }

    /// Pushes to `pushUrl`; StreamKey (set before) is the key inside it, hidden from FFmpeg's log
    /// for as long as the push runs. Without one nothing of the address is hidden there.
    void Start(const QString& pushUrl) override;
    /// Ends the push and its threads before it returns, then emits Stopped. Promptly: every wait in
    /// the push is interruptible, and the one that is not (the system resolver's, for the
    /// ingest's name) runs on a thread of its own that is left to finish alone.
    void Stop() override;
    LiveOutputStats Stats() const override;

    /// True from Connected until the push ends.
    bool IsLive() const { return live_.load(); }

    /// Offers the host's newest picture (GUI thread). `composedNs` is when it was composed, on
    /// NowNs's clock (now when -1). Frames offered before Connected or after the push ended are
    /// ignored; a frame the encoder has not taken when the next comes is dropped and counted.
    void PushFrame(const QImage& canvas, qint64 composedNs = -1);

    /// Called on the push thread after each picture went to the connection, with its composition
    /// time and the time it was written (NowNs), for latency measurements. Set it while stopped.
    using SentHook = std::function<void(qint64 composedNs, qint64 sentNs)>;
    void SetSentHook(SentHook hook);

    /// The monotonic clock of composition times, in nanoseconds (std::chrono::steady_clock).
    static qint64 NowNs();

private:
    struct Run;
    void RunPush(std::shared_ptr<Run> run);
    void Report(quint64 runId, std::function<void()> what);
    void HandleFailure(quint64 runId, const QString& reason, LiveOutput::Fault kind);
    /// After each picture on the push thread: steps the encoding down or up when EncoderSteps says
    /// so, and tells why. False with `failure` when the encoder could not be opened anew.
    /// An encoder step opens x264 anew (its parameter sets go out with its first picture:
    /// `newHeader`) and, when the frame rate changed, sets `newRate` for the stream's metadata.
    bool StepIfNeeded(const std::shared_ptr<Run>& run, qint64 pictures, int skipped, VideoEncoder::Settings& settings,
                      std::unique_ptr<VideoEncoder>* video, class FramePacer* pacer, EncoderSteps* steps,
                      bool* newHeader, double* newRate, FlvPublisher::Failure* failure);

    Options options_;
    SentHook sent_hook_;
    FrameMailbox mailbox_;
    std::thread thread_;
    std::shared_ptr<Run> run_;
    quint64 run_id_ = 0; // the push whose reports still count (GUI thread)
    std::atomic<bool> live_{false};

    mutable std::mutex stats_lock_;
    LiveOutputStats stats_;                 // framesDropped aside
    std::atomic<qint64> frames_dropped_{0}; // counted by PushFrame without a lock
    RateWindow rates_;
    qint64 encodeNs_ = 0; // the last picture's encode time (push thread)
};
