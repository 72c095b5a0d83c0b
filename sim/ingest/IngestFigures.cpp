/*
 * Collects ingest statistics under one mutex: IngestDecoder's thread reports arrivals, timestamps,
 * decoded pictures, sound and flash/beep events as they happen, and Snapshot() copies the totals
 * for readers on any thread. PushStarted() opens a Push record and resets the figures that
 * describe a single push, while PushEnded() closes that record and freezes its rates. Packet
 * arrivals go into a time window that Rates() trims to give fps and kbit/s. Sound goes into a
 * one-second ring buffer, and Snapshot() turns it into a level and a dominant pitch after the lock
 * is released.
 */
#include "IngestFigures.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace {

// Floor for any level in dBFS. It is also the level that empty or all-zero sound reports, and
// Snapshot only looks for a pitch above it.
constexpr double kSilenceDbfs = -120.0;

} // namespace

// Frame, byte, stall, decode-error and sync-pair counts keep adding up across pushes. Frame rate,
// timestamp steps, key intervals, sequence headers and profiles start over, so they describe only
// the latest push.
void IngestFigures::PushStarted(qint64 nowMs, const QString& wallTime)
{
    std::lock_guard<std::mutex> lock(mutex_);
    totals_.pushing = true;
    ++totals_.pushes;
    IngestFiguresSnapshot::Push push;
    push.startedAt = wallTime;
    totals_.connections.append(push);
    window_.clear();
    push_started_ms_ = nowMs;
    last_video_ms_ = -1;
    last_pts_ms_ = -1;
    last_key_ms_ = -1;
    rate_changed_ = false;
    // Cleared so that a flash from the last push cannot pair with a beep from this one.
    flash_ms_ = beep_ms_ = -1;
    totals_.framerate = 0;
    totals_.stepMinMs = totals_.stepMaxMs = 0;
    totals_.framerates.clear();
    totals_.unevenSteps = 0;
    totals_.keyIntervalMaxMs = 0;
    totals_.sequenceHeaders = 0;
    totals_.profiles.clear();
    // A new push starts with no sound: the last one's tone must not be reported for it.
    sound_.clear();
    sound_next_ = 0;
    sound_full_ = false;
    // Zero differs from every positive rate, so the first Sound() call of the push always
    // allocates the ring again.
    sound_rate_ = 0;
}

void IngestFigures::PushEnded(qint64 nowMs, const QString& wallTime, const QString& why)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An end with no open push is ignored, so a second end never overwrites the first push's end
    // time or reason.
    if (!totals_.pushing || totals_.connections.isEmpty())
        return;
    // The rates stay as they were at the push's end, for the summary after the show.
    Rates(nowMs, &totals_.fps, &totals_.kbps);
    // Cleared only after the rates are stored in totals_, so later snapshots report these frozen
    // values and do not recompute them from an empty window.
    totals_.pushing = false;
    IngestFiguresSnapshot::Push& push = totals_.connections.last();
    push.endedAt = wallTime;
    push.durationMs = nowMs - push_started_ms_;
    push.why = why;
}

void IngestFigures::StreamRate(double fps)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A rate equal to the current one is dropped, except as the first entry. A change updates
    // framerate even after the history reaches kHistory entries.
    if (!totals_.framerates.isEmpty() && totals_.framerate == fps)
        return;
    totals_.framerate = fps;
    if (totals_.framerates.size() < IngestFiguresSnapshot::kHistory)
        totals_.framerates.append(fps);
    rate_changed_ = true;
}

void IngestFigures::VideoTimestamp(qint64 ms, bool key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The first timestamp of a push only sets the baseline for later steps. A min and max that are
    // both 0 mean no step has been seen yet.
    if (last_pts_ms_ >= 0) {
        const qint64 step = ms - last_pts_ms_;
        const bool first = totals_.stepMinMs == 0 && totals_.stepMaxMs == 0;
        totals_.stepMinMs = first ? step : std::min(totals_.stepMinMs, step);
        totals_.stepMaxMs = first ? step : std::max(totals_.stepMaxMs, step);
        // FLV's whole milliseconds put 1000/rate within half a millisecond either way.
        if (!rate_changed_ && totals_.framerate > 0 && std::abs(double(step) - 1000.0 / totals_.framerate) > 1.0)
            ++totals_.unevenSteps;
        // The step right after a rate change is not checked, because it can span both rates. Each
        // later step is checked once more.
        rate_changed_ = false;
    }
    if (key) {
        // Key intervals come from the timestamps in the stream, not from arrival times.
        if (last_key_ms_ >= 0)
            totals_.keyIntervalMaxMs = std::max(totals_.keyIntervalMaxMs, ms - last_key_ms_);
        last_key_ms_ = ms;
    }
    last_pts_ms_ = ms;
}

void IngestFigures::SequenceHeader()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++totals_.sequenceHeaders;
}

void IngestFigures::Profile(const QString& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only changes are recorded: H, H, M becomes H -> M, and H, M, H keeps all three. The list is
    // capped at kHistory entries.
    if ((totals_.profiles.isEmpty() || totals_.profiles.last() != name)
        && totals_.profiles.size() < IngestFiguresSnapshot::kHistory)
        totals_.profiles.append(name);
}

void IngestFigures::DecodeError()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++totals_.decodeErrors;
}

void IngestFigures::Flash(double ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    flash_ms_ = ms;
    Pair();
}

void IngestFigures::Beep(double ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    beep_ms_ = ms;
    Pair();
}

// Called with the lock held, from Flash and Beep. It pairs the latest flash with the latest beep
// when they are within kSyncPairMs. Example: a flash at 1000 ms and a beep at 1040 ms give an
// offset of +40, meaning the sound is late. Both are cleared afterwards, so each event counts in
// at most one pair. An unmatched event waits until a newer one of its kind replaces it.
void IngestFigures::Pair()
{
    if (flash_ms_ < 0 || beep_ms_ < 0 || std::abs(beep_ms_ - flash_ms_) > kSyncPairMs)
        return;
    const double offset = beep_ms_ - flash_ms_;
    if (totals_.syncPairs == 0)
        totals_.avOffsetMs = offset;
    totals_.avOffsetLastMs = offset;
    ++totals_.syncPairs;
    flash_ms_ = beep_ms_ = -1;
}

void IngestFigures::VideoPacket(qint64 nowMs, int bytes, bool key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Packets that arrive outside a push are not counted.
    if (!totals_.pushing)
        return;
    // Gaps use arrival times on the steady clock, not timestamps, so they measure delivery stalls.
    if (last_video_ms_ >= 0) {
        const qint64 gap = nowMs - last_video_ms_;
        totals_.longestGapMs = std::max(totals_.longestGapMs, gap);
        if (gap > kStallMs)
            ++totals_.stalls;
    }
    last_video_ms_ = nowMs;
    ++totals_.frames;
    totals_.bytes += bytes;
    // Safe because pushing is only set by PushStarted, which always appends a record first.
    IngestFiguresSnapshot::Push& push = totals_.connections.last();
    ++push.frames;
    if (key) {
        ++totals_.keyframes;
        ++push.keyframes;
    }
    // Each arrival is tagged as video or audio: Rates counts only video toward fps but adds every
    // byte toward kbit/s.
    window_.push_back({nowMs, bytes, true});
    Trim(nowMs);
}

void IngestFigures::AudioPacket(qint64 nowMs, int bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!totals_.pushing)
        return;
    ++totals_.audioFrames;
    totals_.bytes += bytes;
    window_.push_back({nowMs, bytes, false});
    Trim(nowMs);
}

void IngestFigures::Picture(int width, int height)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++totals_.decodedFrames;
    totals_.width = width;
    totals_.height = height;
}

void IngestFigures::Sound(const float* samples, int count, int rate)
{
    // Checked before taking the lock. A zero rate would size the ring to zero.
    if (rate <= 0 || count <= 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The ring holds exactly one second: at 48000 Hz it has 48000 floats and becomes full after
    // 48000 samples. A change of rate discards what was held.
    if (rate != sound_rate_) {
        sound_.assign(static_cast<size_t>(rate), 0.0f);
        sound_next_ = 0;
        sound_full_ = false;
        sound_rate_ = rate;
    }
    for (int i = 0; i < count; ++i) {
        sound_[sound_next_] = samples[i];
        if (++sound_next_ == sound_.size()) {
            sound_next_ = 0;
            sound_full_ = true;
        }
    }
}

void IngestFigures::Refused()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++totals_.refused;
}

void IngestFigures::Crashed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++totals_.crashes;
}

// Drops arrivals that are kWindowMs or more old, so an entry exactly that old is already gone.
void IngestFigures::Trim(qint64 nowMs) const
{
    while (!window_.empty() && window_.front().ms <= nowMs - kWindowMs)
        window_.pop_front();
}

void IngestFigures::Rates(qint64 nowMs, double* fps, double* kbps) const
{
    Trim(nowMs);
    // Over the last 10 s, or since the push started when that is shorter.
    const qint64 span = std::min(kWindowMs, std::max<qint64>(1, nowMs - push_started_ms_));
    qint64 frames = 0;
    qint64 bytes = 0;
    for (const Arrival& a : window_) {
        frames += a.video ? 1 : 0;
        bytes += a.bytes;
    }
    *fps = frames * 1000.0 / span;
    *kbps = bytes * 8.0 / span;
}

// The totals are copied under the lock. The level and the FFT run after it is released, so the
// decoder thread is not held up by them. An open push gets its duration so far.
IngestFiguresSnapshot IngestFigures::Snapshot(qint64 nowMs) const
{
    std::vector<float> sound;
    int rate = 0;
    IngestFiguresSnapshot figures;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        figures = totals_;
        if (totals_.pushing) {
            Rates(nowMs, &figures.fps, &figures.kbps);
            IngestFiguresSnapshot::Push& push = figures.connections.last();
            push.durationMs = nowMs - push_started_ms_;
        }
        // The ring in time order, oldest first.
        if (sound_full_) {
            // Once the ring is full, sound_next_ points at the oldest sample, so the copy takes
            // that point to the end and then wraps to the start.
            sound.assign(sound_.begin() + static_cast<std::ptrdiff_t>(sound_next_), sound_.end());
            sound.insert(sound.end(), sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(sound_next_));
        } else {
            sound.assign(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(sound_next_));
        }
        rate = sound_rate_;
    }
    figures.audioDbfs = LevelDbfs(sound);
    // Silence gets 0 Hz instead of the pitch of the noise floor.
    figures.audioHz = figures.audioDbfs > kSilenceDbfs ? DominantHz(sound, rate) : 0.0;
    return figures;
}

// RMS in dBFS, where 1.0 is full scale. A steady RMS of 0.1 gives -20 dBFS. All-zero input gives
// the floor instead of log10(0).
double IngestFigures::LevelDbfs(const std::vector<float>& samples)
{
    if (samples.empty())
        return kSilenceDbfs;
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    const double rms = std::sqrt(sum / samples.size());
    return rms > 0 ? std::max(kSilenceDbfs, 20.0 * std::log10(rms)) : kSilenceDbfs;
}

// n is the largest power of two not above the sample count, capped at 65536, and the transform
// uses the newest n samples. Example: 48000 samples give n = 32768 and bins about 1.46 Hz wide.
double IngestFigures::DominantHz(const std::vector<float>& samples, int rate)
{
    if (rate <= 0 || samples.size() < 64)
        return 0;
    int n = 1;
    while (static_cast<size_t>(n) * 2 <= samples.size() && n < (1 << 16))
        n *= 2;
    AVTXContext* tx = nullptr;
    av_tx_fn transform = nullptr;
    float scale = 1.0f;
    // A forward real transform (inverse flag 0) with scale 1. Only the peak's position matters,
    // not its absolute size.
    if (av_tx_init(&tx, &transform, AV_TX_FLOAT_RDFT, 0, n, &scale, 0) < 0)
        return 0;
    // FFmpeg's transforms want their own aligned buffers (n + 2 floats of output).
    auto* in = static_cast<float*>(av_malloc_array(static_cast<size_t>(n) + 2, sizeof(float)));
    auto* out = static_cast<AVComplexFloat*>(av_malloc_array(static_cast<size_t>(n) / 2 + 1, sizeof(AVComplexFloat)));
    double hz = 0;
    if (in && out) {
        const size_t first = samples.size() - static_cast<size_t>(n);
        for (int i = 0; i < n; ++i) {
            // A Hann window tapers the ends of the slice, so a tone that does not fit whole
            // periods spreads less into other bins.
            const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1));
            in[i] = static_cast<float>(samples[first + static_cast<size_t>(i)] * hann);
        }
        transform(tx, out, in, sizeof(float));
        int best = 0;
        double bestPower = 0;
        // Bin 0 (the constant offset) is skipped, so a DC bias cannot win.
        for (int k = 1; k <= n / 2; ++k) {
            const double power = double(out[k].re) * out[k].re + double(out[k].im) * out[k].im;
            if (power > bestPower) {
                bestPower = power;
                best = k;
            }
        }
        // Parabolic interpolation between the neighbouring bins, on log power.
        double offset = 0;
        // Interpolation needs a bin on each side of the peak, so it is skipped at bin 1 and at the
        // top bin. d < 0 means the three points bend downward around a true peak. Equal neighbours
        // (a == c) give an offset of 0.
        if (best > 1 && best < n / 2) {
            auto lp = [&](int k) {
                return std::log(double(out[k].re) * out[k].re + double(out[k].im) * out[k].im + 1e-30);
            };
            const double a = lp(best - 1), b = lp(best), c = lp(best + 1);
            const double d = a - 2 * b + c;
            if (d < 0)
                offset = 0.5 * (a - c) / d;
        }
        // Bin to hertz: bin 205 at 48000 Hz with n = 32768 is about 300.3 Hz.
        hz = (best + offset) * rate / n;
    }
    av_free(in);
    av_free(out);
    av_tx_uninit(&tx);
    return hz;
}

// fps, the A/V offsets and the level are rounded to one decimal, and kbit/s and pitch to whole
// numbers. "pushes" here is the number of push records.
QJsonObject IngestFiguresSnapshot::Json() const
{
    QJsonArray pushes;
    for (const Push& p : connections) {
        pushes.append(QJsonObject{{QStringLiteral("startedAt"), p.startedAt},
                                  {QStringLiteral("endedAt"), p.endedAt},
                                  {QStringLiteral("durationMs"), p.durationMs},
                                  {QStringLiteral("frames"), p.frames},
                                  {QStringLiteral("keyframes"), p.keyframes},
                                  {QStringLiteral("why"), p.why}});
    }
    QJsonArray rates;
    for (double rate : framerates)
        rates.append(rate);
    return QJsonObject{{QStringLiteral("pushing"), pushing},
                       {QStringLiteral("pushes"), pushes.size()},
                       {QStringLiteral("refused"), refused},
                       {QStringLiteral("crashes"), crashes},
                       {QStringLiteral("frames"), frames},
                       {QStringLiteral("keyframes"), keyframes},
                       {QStringLiteral("decodedFrames"), decodedFrames},
                       {QStringLiteral("audioFrames"), audioFrames},
                       {QStringLiteral("bytes"), bytes},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height},
                       {QStringLiteral("fps"), std::round(fps * 10) / 10},
                       {QStringLiteral("kbps"), std::round(kbps)},
                       {QStringLiteral("stalls"), stalls},
                       {QStringLiteral("longestGapMs"), longestGapMs},
                       {QStringLiteral("framerate"), framerate},
                       {QStringLiteral("stepMinMs"), stepMinMs},
                       {QStringLiteral("stepMaxMs"), stepMaxMs},
                       {QStringLiteral("framerates"), rates},
                       {QStringLiteral("unevenSteps"), unevenSteps},
                       {QStringLiteral("keyIntervalMaxMs"), keyIntervalMaxMs},
                       {QStringLiteral("sequenceHeaders"), sequenceHeaders},
                       {QStringLiteral("profiles"), QJsonArray::fromStringList(profiles)},
                       {QStringLiteral("decodeErrors"), decodeErrors},
                       {QStringLiteral("syncPairs"), syncPairs},
                       {QStringLiteral("avOffsetMs"), std::round(avOffsetMs * 10) / 10},
                       {QStringLiteral("avOffsetLastMs"), std::round(avOffsetLastMs * 10) / 10},
                       {QStringLiteral("audioDbfs"), std::round(audioDbfs * 10) / 10},
                       {QStringLiteral("audioHz"), std::round(audioHz)},
                       {QStringLiteral("connections"), pushes}};
}

// The human-readable summary of the same figures. Its first line uses the pushes counter.
QStringList IngestFiguresSnapshot::Lines() const
{
    QStringList lines;
    lines << QStringLiteral("ingest: %1 push(es), %2 refused, %3 crash(es)%4")
                 .arg(pushes)
                 .arg(refused)
                 .arg(crashes)
                 .arg(pushing ? QStringLiteral(", a push is on") : QString());
    lines << QStringLiteral("  video: %1 frames (%2 keyframes, %3 decoded), %4x%5, %6 fps, %7 kbit/s")
                 .arg(frames)
                 .arg(keyframes)
                 .arg(decodedFrames)
                 .arg(width)
                 .arg(height)
                 .arg(fps, 0, 'f', 1)
                 .arg(kbps, 0, 'f', 0);
    lines << QStringLiteral("  stalls: %1 over %2 ms, longest gap %3 ms")
                 .arg(stalls)
                 .arg(IngestFigures::kStallMs)
                 .arg(longestGapMs);
    QStringList rates;
    for (double rate : framerates)
        rates << QString::number(rate, 'g', 4);
    lines << QStringLiteral("  timing: metadata %1 fps%2, video timestamps %3..%4 ms apart, %5 off the rate, "
                            "keyframes at most %6 ms apart")
                 .arg(framerate, 0, 'g', 4)
                 .arg(rates.size() > 1 ? QStringLiteral(" (announced %1)").arg(rates.join(QStringLiteral(" -> ")))
                                       : QString())
                 .arg(stepMinMs)
                 .arg(stepMaxMs)
                 .arg(unevenSteps)
                 .arg(keyIntervalMaxMs);
    lines << QStringLiteral("  decoding: %1 sequence header(s), profile %2, %3 decode error(s)")
                 .arg(sequenceHeaders)
                 .arg(profiles.isEmpty() ? QStringLiteral("-") : profiles.join(QStringLiteral(" -> ")))
                 .arg(decodeErrors);
    // Printed only once at least one flash/beep pair has matched. Before that, the offsets are
    // still 0.
    if (syncPairs > 0)
        lines << QStringLiteral("  A/V offset: %1 ms at the start, %2 ms now (%3 flash/beep pairs; + = sound late)")
                     .arg(avOffsetMs, 0, 'f', 1)
                     .arg(avOffsetLastMs, 0, 'f', 1)
                     .arg(syncPairs);
    lines << QStringLiteral("  sound: %1 packets, level %2 dBFS, dominant %3 Hz")
                 .arg(audioFrames)
                 .arg(audioDbfs, 0, 'f', 1)
                 .arg(audioHz, 0, 'f', 0);
    for (const Push& p : connections) {
        // A push that is still open shows "(on)" as its end. Its duration comes from Snapshot's
        // live value.
        lines << QStringLiteral("  push %1 .. %2: %3 frames, %4 keyframes, %5 s%6")
                     .arg(p.startedAt, p.endedAt.isEmpty() ? QStringLiteral("(on)") : p.endedAt)
                     .arg(p.frames)
                     .arg(p.keyframes)
                     .arg(p.durationMs / 1000.0, 0, 'f', 1)
                     .arg(p.why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(p.why));
    }
    return lines;
}
