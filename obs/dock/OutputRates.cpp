#include "OutputRates.h"

void OutputRates::Add(qint64 nowMs, qint64 totalFrames, qint64 totalBytes)
{
    if (!samples_.empty()) {
        const Sample& newest = samples_.back();
        if (totalFrames < newest.frames || totalBytes < newest.bytes || nowMs < newest.ms)
            samples_.clear();
    }
    samples_.push_back({nowMs, totalFrames, totalBytes});
    // Keep one sample at or before the window's start, so a full window spans ten seconds.
    while (samples_.size() > 2 && samples_[1].ms <= nowMs - kWindowMs)
        samples_.pop_front();
}

double OutputRates::Fps() const
{
    if (samples_.size() < 2 || samples_.back().ms == samples_.front().ms)
        return 0;
    return double(samples_.back().frames - samples_.front().frames) * 1000.0
           / double(samples_.back().ms - samples_.front().ms);
}

double OutputRates::Kbps() const
{
    if (samples_.size() < 2 || samples_.back().ms == samples_.front().ms)
        return 0;
    // bytes * 8 bits / 1000 per kilobit, over milliseconds / 1000
    return double(samples_.back().bytes - samples_.front().bytes) * 8.0
           / double(samples_.back().ms - samples_.front().ms);
}
