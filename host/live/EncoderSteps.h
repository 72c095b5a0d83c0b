#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <vector>

/// When a push that cannot keep up steps its encoding down, and when it steps back up. Steps, from
/// the one asked for: the configured x264 preset at the full frame rate, the faster presets
/// ("superfast", then "ultrafast"), then "ultrafast" at half the frame rate.
///
/// The measure is the encoder's load: the time spent encoding over the last kWindowNs, as a share
/// of that time. Over kDownLoad, or with more than a tenth of the frames skipped because the
/// encoder was behind, it steps down (at most once a window). Under kUpLoad for kUpHoldNs on end,
/// it steps back up; a step up that has to be undone within kRelapseNs doubles the hold before the
/// next one (up to kMaxUpHoldNs), so a load that comes and goes does not make it swing. Times are
/// nanoseconds passed in (a test clock in tests). Not thread-safe.
class EncoderSteps {
public:
    static constexpr qint64 kWindowNs = 2'000'000'000LL;
    static constexpr qint64 kUpHoldNs = 10'000'000'000LL;
    static constexpr qint64 kMaxUpHoldNs = 160'000'000'000LL;
    static constexpr qint64 kRelapseNs = 30'000'000'000LL;
    static constexpr double kDownLoad = 0.9;
    static constexpr double kUpLoad = 0.4;

    struct Step {
        QByteArray preset;
        int divisor = 1; ///< frame rate divided by this
    };
    enum class Change { None, Down, Up };

    EncoderSteps(const QByteArray& preset, int fps, qint64 startNs);

    /// One encoded frame (repeats included) that took `encodeNs`, `skipped` slots before it left
    /// empty because the encoder was behind; the change to make now, if any (Current() has it).
    Change Add(qint64 nowNs, qint64 encodeNs, int skipped);
    /// Takes `change` as if the measure had asked for it (a test's decision); the change made, None
    /// at either end of the steps. The window starts afresh as after any change.
    Change Force(qint64 nowNs, Change change);

    int Current() const { return current_; }
    const Step& CurrentStep() const { return steps_[size_t(current_)]; }
    int Count() const { return int(steps_.size()); }
    /// The load over the last window (0..1 and beyond), and frames encoded per second there.
    double Load(qint64 nowNs) const;
    double Fps(qint64 nowNs) const;
    /// "superfast, 30 fps".
    QString Describe(int step) const;

private:
    struct Sample {
        qint64 at_ns;
        qint64 encode_ns;
        int skipped;
    };
    void Trim(qint64 nowNs) const;

    std::vector<Step> steps_;
    int fps_;
    int current_ = 0;
    qint64 since_ns_;      ///< the last change (or the start): a full window must pass after it
    qint64 calm_since_ns_; ///< since when the load stays under kUpLoad, -1: it does not
    qint64 up_hold_ns_ = kUpHoldNs;
    qint64 last_up_ns_ = -1;
    mutable std::deque<Sample> window_;
};
