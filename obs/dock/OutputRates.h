#pragma once

#include <QtGlobal>

#include <deque>

/// Frame rate and bit rate of an output over its last ten seconds, from the output's running totals
/// sampled now and then (OBS keeps totals only). Pure: the caller gives the time of each sample.
///
/// A total that goes down means the output was made anew (OBS recreates its stream output when the
/// service type changes): the window starts over instead of reporting a negative rate.
class OutputRates {
public:
    static constexpr qint64 kWindowMs = 10000;

    /// One reading of the totals at `nowMs` (any monotonic milliseconds, not decreasing).
    void Add(qint64 nowMs, qint64 totalFrames, qint64 totalBytes);
    void Clear() { samples_.clear(); }

    /// Frames per second between the oldest sample of the window and the newest; 0 with fewer
    /// than two samples.
    double Fps() const;
    /// Kilobits (1000 bits) per second, likewise.
    double Kbps() const;

private:
    struct Sample {
        qint64 ms;
        qint64 frames;
        qint64 bytes;
    };
    std::deque<Sample> samples_;
};
