#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AudioCapture;

/// How many sample frames to hand on now, so that each captured sample goes out at the time it was
/// captured, on the show's clock (frames since the show's start, 48 kHz): `due` frames should have
/// been produced by now, `produced` were, `available` wait from the capture, the first of them
/// captured at frame `head`; `live` says whether the capture still runs. Taken frames come after
/// `pad` frames of silence; `discard` frames are dropped from the oldest end.
///
/// A hole before the captured sound (the capture started late, or lost sound) is filled with
/// silence at once, so the sound lines up with the picture; sound captured before what already
/// went out is dropped. Differences up to kAlignFrames are the estimate's jitter and left alone
/// (each correction is a click). With nothing captured, silence keeps the stream going up to
/// kQuietLagFrames behind the clock, a little at each call rather than in bursts; a capture that
/// is gone gets silence up to the clock.
struct AudioPlan {
    qint64 pad = 0;
    qint64 take = 0;
    qint64 discard = 0;
};
AudioPlan PlanAudio(qint64 due, qint64 produced, qint64 available, qint64 head, bool live);
constexpr qint64 kAlignFrames = 240;     // 5 ms at 48 kHz
constexpr qint64 kQuietLagFrames = 4800; // 100 ms

/// The sound of a push: a capture thread of its own reads AudioCapture (unless the source is
/// "none") and notes when each fragment was captured (the time it arrived less its length and the
/// server's latency, kept continuous unless the capture broke: CaptureClock); the encoder thread
/// takes what is due by the show's clock, silence included, so the sound's timestamps run on
/// without a gap when no sound server answers or the server goes away, and every sample keeps the
/// time it was captured.
class AudioFeed {
public:
    using CaptureFactory = std::function<std::unique_ptr<AudioCapture>(QString* error)>;

    /// `notice` is told once, from the capture thread, why the sound became silence. `factory`
    /// makes the capture (none: AudioCapture::Open of `source`).
    AudioFeed(QString source, std::function<void(const QString&)> notice, CaptureFactory factory = {});
    ~AudioFeed();
    AudioFeed(const AudioFeed&) = delete;
    AudioFeed& operator=(const AudioFeed&) = delete;

    /// Starts the capture. `showStartNs` (LivePusher::NowNs's clock) is frame 0 of the sound.
    void Start(qint64 showStartNs);
    /// Appends the interleaved stereo frames due at `nowNs` (same clock) to `samples`.
    void TakeDue(qint64 nowNs, std::vector<int16_t>* samples);
    /// Sample frames handed on so far.
    qint64 Produced() const { return produced_; }

private:
    struct Shared;
    QString source_;
    std::function<void(const QString&)> notice_;
    CaptureFactory factory_;
    std::shared_ptr<Shared> shared_;
    qint64 start_ns_ = 0;
    qint64 produced_ = 0;
};
