#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/// How many sample frames to hand on now, so that the sound keeps pace with the clock whatever the
/// capture does: `due` frames should have been produced by now, `produced` were, `available` wait
/// from the capture, `live` says whether the capture still runs. Taken frames come after `pad`
/// frames of silence; `discard` frames are dropped from the oldest end.
struct AudioPlan {
    qint64 pad = 0;
    qint64 take = 0;
    qint64 discard = 0;
};
/// A capture that lags the clock by more than kMaxLagFrames gets silence until it lags only
/// kLagAfterFillFrames (a capture that is gone: silence up to the clock); captured sound more than
/// kMaxLeadFrames ahead of the clock is dropped down to the clock.
AudioPlan PlanAudio(qint64 due, qint64 produced, qint64 available, bool live);
constexpr qint64 kMaxLagFrames = 9600;       // 200 ms at 48 kHz
constexpr qint64 kLagAfterFillFrames = 1920; // 40 ms
constexpr qint64 kMaxLeadFrames = 9600;      // 200 ms

/// The sound of a push: a capture thread of its own reads AudioCapture (unless the source is
/// "none"), and the encoder thread takes what is due by its clock, silence included, so the sound's
/// timestamps run on without a gap when no sound server answers or the server goes away.
class AudioFeed {
public:
    /// `notice` is told once, from the capture thread, why the sound became silence.
    AudioFeed(QString source, std::function<void(const QString&)> notice);
    ~AudioFeed();
    AudioFeed(const AudioFeed&) = delete;
    AudioFeed& operator=(const AudioFeed&) = delete;

    /// Starts the capture; elapsed time counts from here.
    void Start();
    /// Appends the interleaved stereo frames due `elapsedNs` after Start to `samples`.
    void TakeDue(qint64 elapsedNs, std::vector<int16_t>* samples);
    /// Sample frames handed on so far.
    qint64 Produced() const { return produced_; }

private:
    struct Shared;
    QString source_;
    std::function<void(const QString&)> notice_;
    std::shared_ptr<Shared> shared_;
    qint64 produced_ = 0;
};
