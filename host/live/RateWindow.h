#pragma once

#include <QtGlobal>

#include <deque>

/// Frames and bytes per second over a sliding window (10 s by default) on a clock the caller reads:
/// times are nanoseconds on one monotonic scale. Before a whole window has passed since Start, the
/// rates cover the time since Start. Not thread-safe; LivePusher guards it.
class RateWindow {
public:
    explicit RateWindow(qint64 windowNs = 10'000'000'000LL)
        : window_ns_(windowNs)
    {
    }

    void Start(qint64 nowNs);
    void Add(qint64 nowNs, int frames, qint64 bytes);
    double Fps(qint64 nowNs) const;
    /// Kilobits (1,000 bits) per second.
    double Kbps(qint64 nowNs) const;

private:
    struct Sample {
        qint64 at_ns;
        int frames;
        qint64 bytes;
    };
    /// Seconds the rates divide by at `nowNs`, 0 when nothing can be said yet.
    double Span(qint64 nowNs) const;
    void Trim(qint64 nowNs);

    qint64 window_ns_;
    qint64 start_ns_ = -1;
    std::deque<Sample> samples_;
};
