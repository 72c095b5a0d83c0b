/*
 * Keeps timestamped frame and byte counts in a deque and turns them into rates. Add appends and
 * drops samples older than the window; Fps and Kbps sum the samples inside the window ending at
 * the given time and divide by the time it covers.
 */
#include "RateWindow.h"

#include <algorithm>

void RateWindow::Start(qint64 nowNs)
{
    start_ns_ = nowNs;
    samples_.clear();
}

void RateWindow::Add(qint64 nowNs, int frames, qint64 bytes)
{
    if (start_ns_ < 0)
        start_ns_ = nowNs;
    samples_.push_back({nowNs, frames, bytes});
    Trim(nowNs);
}

void RateWindow::Trim(qint64 nowNs)
{
    while (!samples_.empty() && samples_.front().at_ns <= nowNs - window_ns_)
        samples_.pop_front();
}

double RateWindow::Span(qint64 nowNs) const
{
    if (start_ns_ < 0 || nowNs <= start_ns_)
        return 0;
    // Before a full window has passed, the span is the time since Start: 60 frames 2 s after Start
    // give 30 fps.
    return std::min(nowNs - start_ns_, window_ns_) / 1e9;
}

double RateWindow::Fps(qint64 nowNs) const
{
    const double span = Span(nowNs);
    if (span <= 0)
        return 0;
    qint64 frames = 0;
    for (const Sample& sample : samples_) {
        if (sample.at_ns > nowNs - window_ns_ && sample.at_ns <= nowNs)
            frames += sample.frames;
    }
    return frames / span;
}

double RateWindow::Kbps(qint64 nowNs) const
{
    const double span = Span(nowNs);
    if (span <= 0)
        return 0;
    qint64 bytes = 0;
    for (const Sample& sample : samples_) {
        if (sample.at_ns > nowNs - window_ns_ && sample.at_ns <= nowNs)
            bytes += sample.bytes;
    }
    return bytes * 8.0 / 1000.0 / span;
}
