/*
 * Builds the ladder of encoding steps from the configured preset and decides, frame by frame,
 * whether to move along it. Add records each frame's encode time and skipped slots in a deque of
 * samples that Trim keeps to the last kWindowNs. Once a full window has passed since the last
 * change, Add weighs load and skips against the thresholds. Add and Force both clear the window
 * and reset since_ns_ on any change, so Load and Fps then average over the time since that change.
 */
#include "EncoderSteps.h"

#include <algorithm>

EncoderSteps::EncoderSteps(const QByteArray& preset, int fps, qint64 startNs)
    : fps_(std::max(1, fps))
    , since_ns_(startNs)
    , calm_since_ns_(-1)
{
    // x264's presets from the slowest; only the faster ones than the configured are steps.
    static const QByteArray kPresets[] = {"placebo", "veryslow", "slower", "slow",      "medium",
                                          "fast",    "faster",   "veryfast", "superfast", "ultrafast"};
    // The configured preset is step 0 even when it is not in the list.
    steps_.push_back({preset, 1});
    const auto at = std::find(std::begin(kPresets), std::end(kPresets), preset);
    // An unknown preset leaves only itself and its halved rate, and "ultrafast" gives ultrafast
    // then ultrafast at half rate. "veryfast" gives veryfast, superfast, ultrafast, then ultrafast
    // at half rate.
    for (auto it = at == std::end(kPresets) ? at : at + 1; it != std::end(kPresets); ++it) {
        if (*it == "superfast" || *it == "ultrafast")
            steps_.push_back({*it, 1});
    }
    // Halving is offered only from 2 fps up.
    if (fps_ >= 2)
        steps_.push_back({steps_.back().preset, 2});
}

void EncoderSteps::Trim(qint64 nowNs) const
{
    // A sample exactly kWindowNs old is already dropped.
    while (!window_.empty() && window_.front().at_ns <= nowNs - kWindowNs)
        window_.pop_front();
}

double EncoderSteps::Load(qint64 nowNs) const
{
    Trim(nowNs);
    qint64 busy = 0;
    for (const Sample& s : window_)
        busy += s.encode_ns;
    // Before a full window has passed, the span is the elapsed time: 1 s after a change with 0.6 s
    // spent encoding reads 0.6, not 0.3. The floor of 1 ns avoids dividing by zero.
    const qint64 span = std::min(kWindowNs, std::max<qint64>(1, nowNs - since_ns_));
    return double(busy) / double(span);
}

double EncoderSteps::Fps(qint64 nowNs) const
{
    Trim(nowNs);
    const qint64 span = std::min(kWindowNs, std::max<qint64>(1, nowNs - since_ns_));
    return double(window_.size()) * 1e9 / double(span);
}

QString EncoderSteps::Describe(int step) const
{
    const Step& s = steps_[size_t(std::clamp(step, 0, Count() - 1))];
    return QStringLiteral("%1, %2 fps").arg(QString::fromLatin1(s.preset)).arg(double(fps_) / s.divisor, 0, 'g', 3);
}

EncoderSteps::Change EncoderSteps::Add(qint64 nowNs, qint64 encodeNs, int skipped)
{
    window_.push_back({nowNs, encodeNs, skipped});
    if (nowNs - since_ns_ < kWindowNs)
        return Change::None; // a whole window at this step first
    const double load = Load(nowNs);
    int skippedInWindow = 0;
    for (const Sample& s : window_)
        skippedInWindow += s.skipped;
    // For example, 30 fps over 2 s at divisor 2 gives 30 slots, so 4 or more skipped slots step
    // down.
    const int slots = fps_ * int(kWindowNs / 1'000'000'000LL) / CurrentStep().divisor;
    if ((load > kDownLoad || skippedInWindow * 10 > slots) && current_ + 1 < Count()) {
        // A step down within kRelapseNs of a step up doubles the hold: 10 s, 20 s, and so on up to
        // 160 s.
        if (last_up_ns_ >= 0 && nowNs - last_up_ns_ < kRelapseNs)
            up_hold_ns_ = std::min(kMaxUpHoldNs, up_hold_ns_ * 2);
        ++current_;
        since_ns_ = nowNs;
        calm_since_ns_ = -1;
        window_.clear();
        return Change::Down;
    }
    if (load < kUpLoad && skippedInWindow == 0) {
        if (calm_since_ns_ < 0)
            calm_since_ns_ = nowNs;
        if (current_ > 0 && nowNs - calm_since_ns_ >= up_hold_ns_) {
            --current_;
            since_ns_ = nowNs;
            last_up_ns_ = nowNs;
            calm_since_ns_ = -1;
            window_.clear();
            return Change::Up;
        }
    } else {
        calm_since_ns_ = -1;
    }
    return Change::None;
}

EncoderSteps::Change EncoderSteps::Force(qint64 nowNs, Change change)
{
    if (change == Change::None || (change == Change::Down && current_ + 1 >= Count())
        || (change == Change::Up && current_ == 0))
        return Change::None;
    // Force leaves up_hold_ns_ as it is.
    current_ += change == Change::Down ? 1 : -1;
    since_ns_ = nowNs;
    calm_since_ns_ = -1;
    if (change == Change::Up)
        last_up_ns_ = nowNs;
    window_.clear();
    return change;
}
