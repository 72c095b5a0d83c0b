/*
 * Holds one show's samples and marks and judges the status light from them. Each mutator goes
 * through Touch, so the model's time only moves forward, and all of them except SetTargets and
 * AddTunnel emit Changed. Tunnel figures from AddTunnel are not samples themselves: each later
 * AddSample copies them while they are fresh. Light first looks at the link, then, on air, gathers
 * findings over the last kLookMs and keeps the worst level.
 */
#include "StreamHealth.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString Tr(const char* text)
{
    return QCoreApplication::translate("StreamHealth", text);
}

/// Thresholds of the light. Drops and loss in percent, round trip in milliseconds, rates as a share
/// of the target.
constexpr double kDropsYellow = 2.0, kDropsRed = 10.0;
constexpr double kLossYellow = 2.0, kLossRed = 10.0;
constexpr double kRttYellow = 300.0, kRttRed = 1000.0;
constexpr double kFpsYellow = 0.9, kFpsRed = 0.5;
// The bit rate has only a yellow threshold; a dead push is caught by the silence check instead.
constexpr double kKbpsYellow = 0.5;

// One condition Light found, before the worst level is chosen.
struct Finding {
    HealthLight::Level level;
    QString reason;
};

} // namespace

StreamHealth::StreamHealth(QObject* parent)
    : QObject(parent)
{
}

void StreamHealth::Begin(qint64 nowMs)
{
    samples_.clear();
    marks_.clear();
    // -1 means no tunnel figure; Begin keeps the link and the targets.
    tunnel_rtt_ = tunnel_loss_ = -1;
    tunnel_at_ms_ = -1;
    on_air_since_ms_ = -1;
    last_fault_.clear();
    now_ms_ = nowMs;
    emit Changed();
}

void StreamHealth::SetTargets(double fps, double kbps)
{
    target_fps_ = fps;
    target_kbps_ = kbps;
}

void StreamHealth::Touch(qint64 nowMs)
{
    // A call with an older time does not move the model's time back.
    now_ms_ = std::max(now_ms_, nowMs);
}

void StreamHealth::SetLink(Link link, qint64 nowMs)
{
    Touch(nowMs);
    // The on-air time is set only on entering OnAir, so a repeated OnAir keeps the original start;
    // any other link clears it.
    if (link == Link::OnAir && link_ != Link::OnAir)
        on_air_since_ms_ = nowMs;
    else if (link != Link::OnAir)
        on_air_since_ms_ = -1;
    link_ = link;
    emit Changed();
}

void StreamHealth::AddSample(qint64 nowMs, const LiveOutputStats& stats)
{
    Touch(nowMs);
    HealthSample sample;
    sample.atMs = nowMs;
    sample.kbps = stats.kbps;
    sample.fps = stats.fps;
    sample.framesSent = stats.framesSent;
    sample.framesDropped = stats.framesDropped;
    sample.encoderStep = stats.encoderStep;
    // The text is replaced on every sample, even with an empty one.
    encoder_text_ = stats.encoderStepText;
    if (!samples_.isEmpty()) {
        // A total below the last one is a new push (the output starts counting again).
        const qint64 before = samples_.constLast().framesDropped;
        // Before 120 and now 130 gives 10; now 5 after a restart gives 5. The first sample of a
        // show keeps dropped at 0.
        sample.dropped = stats.framesDropped >= before ? stats.framesDropped - before : stats.framesDropped;
    }
    // With a figure at 10000 and a sample at 26000, the gap of 16000 exceeds kTunnelStaleMs, so
    // the sample keeps -1 and shows no tunnel.
    if (tunnel_at_ms_ >= 0 && nowMs - tunnel_at_ms_ <= kTunnelStaleMs) {
        sample.rttMs = tunnel_rtt_;
        sample.lossPercent = tunnel_loss_;
    }
    samples_.append(sample);
    emit Changed();
}

void StreamHealth::AddTunnel(qint64 nowMs, double rttMs, double lossPercent)
{
    Touch(nowMs);
    tunnel_rtt_ = rttMs;
    tunnel_loss_ = lossPercent;
    // No Changed here: the figures appear only with the next sample.
    tunnel_at_ms_ = nowMs;
}

void StreamHealth::AddMark(qint64 nowMs, HealthMark::Kind kind, const QString& text)
{
    Touch(nowMs);
    marks_.append(HealthMark{nowMs, kind, text});
    // The last fault is kept for the reason shown while Reconnecting.
    if (kind == HealthMark::Fault)
        last_fault_ = text;
    emit Changed();
}

bool StreamHealth::Reclassify(const QString& text, HealthMark::Kind kind)
{
    // Only the newest mark is checked; any mark added after it makes this fail.
    if (marks_.isEmpty() || marks_.constLast().text != text)
        return false;
    marks_.last().kind = kind;
    // The last fault is cleared only when it named this same text.
    if (kind != HealthMark::Fault && last_fault_ == text)
        last_fault_.clear();
    emit Changed();
    return true;
}

QVector<HealthSample> StreamHealth::Window(qint64 nowMs, qint64 spanMs) const
{
    QVector<HealthSample> out;
    for (const HealthSample& s : samples_) {
        // The interval is (now - span, now]: with now 300000 and span 300000, a sample at 0 falls
        // out.
        if (s.atMs > nowMs - spanMs && s.atMs <= nowMs)
            out.append(s);
    }
    return out;
}

QVector<HealthMark> StreamHealth::MarksIn(qint64 nowMs, qint64 spanMs) const
{
    QVector<HealthMark> out;
    for (const HealthMark& m : marks_) {
        if (m.atMs > nowMs - spanMs && m.atMs <= nowMs)
            out.append(m);
    }
    return out;
}

HealthLight StreamHealth::Light(qint64 nowMs) const
{
    // The link is judged first; only OnAir goes on to the samples.
    switch (link_) {
    case Link::Off:
        return {HealthLight::Off, Tr("未开播")};
    case Link::Connecting:
        return {HealthLight::Yellow, Tr("正在连接推流服务器")};
    case Link::Reconnecting:
        return {HealthLight::Red, last_fault_.isEmpty() ? Tr("推流中断，正在重连")
                                                        : Tr("推流中断，正在重连：%1").arg(last_fault_)};
    case Link::OnAir:
        break;
    }

    const QVector<HealthSample> recent = Window(nowMs, kLookMs);
    if (recent.isEmpty())
        return {HealthLight::Yellow, Tr("等待推流数据")};

    QVector<Finding> findings;
    // A push that wrote nothing for a while, though on air long enough to have written.
    if (on_air_since_ms_ >= 0 && nowMs - on_air_since_ms_ >= kSilentMs) {
        // At least one sample must fall in the last kSilentMs: on air for 6 s with every such
        // sample at 0 kbps gives red, while no sample at all does not.
        bool silent = true, any = false;
        for (const HealthSample& s : recent) {
            if (s.atMs > nowMs - kSilentMs) {
                any = true;
                silent = silent && s.kbps <= 0;
            }
        }
        // Rates and drops say nothing more then: the push is dead.
        if (any && silent)
            return {HealthLight::Red, Tr("没有数据发往服务器")};
    }

    // Drops over the look span: frames dropped out of the frames the output was offered.
    qint64 dropped = 0;
    for (const HealthSample& s : recent)
        dropped += s.dropped;
    const HealthSample& last = recent.constLast();
    // Frames sent over the span: from the sample just before it (or its first) to the last.
    const HealthSample* base = &recent.constFirst();
    // Searches the whole history backwards for the window's first sample and takes the one before
    // it, so the frames sent cover the first interval too; when the window starts at the first
    // sample, base stays that sample.
    for (int i = int(samples_.size()) - 1; i > 0; --i) {
        if (samples_.at(i).atMs == recent.constFirst().atMs) {
            base = &samples_.at(i - 1);
            break;
        }
    }
    // A total below the base is a new push, and its total is used as it stands.
    const qint64 sent = last.framesSent >= base->framesSent ? last.framesSent - base->framesSent : last.framesSent;
    // A step down to a lower frame rate leaves frames out on purpose (the output counts them as
    // dropped): the step explains them, and the rate is judged against the step's.
    double targetFps = target_fps_;
    if (last.encoderStep > 0) {
        // With the text "superfast, 30 fps" and a target of 60, targetFps becomes 30 and the drop
        // share is skipped. With an unknown target of 0, targetFps is still 30 for the frame-rate
        // check, but fewerOnPurpose stays false.
        static const QRegularExpression stepFps(QStringLiteral("(\\d+(?:\\.\\d+)?) fps"));
        const QRegularExpressionMatch m = stepFps.match(encoder_text_);
        if (m.hasMatch() && m.captured(1).toDouble() > 0)
            targetFps = std::min(targetFps > 0 ? targetFps : 1e9, m.captured(1).toDouble());
    }
    const bool fewerOnPurpose = targetFps < target_fps_;
    const qint64 offered = sent + dropped;
    if (dropped > 0 && offered > 0 && !fewerOnPurpose) {
        // Dropped 30 and sent 270 give 300 offered and a share of 10%, which is red.
        const double share = double(dropped) * 100.0 / double(offered);
        if (share >= kDropsRed)
            findings.append({HealthLight::Red, Tr("丢帧严重（%1%）").arg(share, 0, 'f', 1)});
        else if (share >= kDropsYellow)
            findings.append({HealthLight::Yellow, Tr("丢帧 %1%").arg(share, 0, 'f', 1)});
    }

    // The 10 s rates are judged only after the push has been on air for the whole look span.
    const bool settled = on_air_since_ms_ >= 0 && nowMs - on_air_since_ms_ >= kLookMs;
    if (settled && targetFps > 0) {
        // With a target of 30, below 15 fps is red and below 27 fps is yellow.
        if (last.fps < targetFps * kFpsRed)
            findings.append({HealthLight::Red, Tr("帧率过低（%1 / %2 fps）").arg(last.fps, 0, 'f', 1).arg(targetFps)});
        else if (last.fps < targetFps * kFpsYellow)
            findings.append({HealthLight::Yellow, Tr("帧率偏低（%1 / %2 fps）").arg(last.fps, 0, 'f', 1).arg(targetFps)});
    }
    // A zero rate is left to the silence check; a rate below half the target is yellow.
    if (settled && target_kbps_ > 0 && last.kbps > 0 && last.kbps < target_kbps_ * kKbpsYellow)
        findings.append({HealthLight::Yellow, Tr("码率偏低（%1 / %2 kbps）").arg(last.kbps, 0, 'f', 0).arg(target_kbps_)});

    // -1 means there is no tunnel or its figure was stale.
    if (last.lossPercent >= 0) {
        if (last.lossPercent >= kLossRed)
            findings.append({HealthLight::Red, Tr("隧道丢包严重（%1%）").arg(last.lossPercent, 0, 'f', 1)});
        else if (last.lossPercent >= kLossYellow)
            findings.append({HealthLight::Yellow, Tr("隧道丢包 %1%").arg(last.lossPercent, 0, 'f', 1)});
    }
    if (last.rttMs >= 0) {
        if (last.rttMs >= kRttRed)
            findings.append({HealthLight::Red, Tr("隧道延迟过高（%1 ms）").arg(last.rttMs, 0, 'f', 0)});
        else if (last.rttMs >= kRttYellow)
            findings.append({HealthLight::Yellow, Tr("隧道延迟偏高（%1 ms）").arg(last.rttMs, 0, 'f', 0)});
    }

    if (last.encoderStep > 0)
        findings.append({HealthLight::Yellow, encoder_text_.isEmpty() ? Tr("电脑忙不过来，编码已降档")
                                                                       : Tr("电脑忙不过来，编码已降档（%1）").arg(encoder_text_)});

    // Walks the marks newest first and assumes they were appended in time order. It stops at the
    // first mark older than kRecentMarkMs and reports only the newest Fault or Reconnect, skipping
    // Recovered and Warning marks.
    for (auto it = marks_.crbegin(); it != marks_.crend(); ++it) {
        if (it->atMs <= nowMs - kRecentMarkMs)
            break;
        if (it->kind == HealthMark::Fault || it->kind == HealthMark::Reconnect) {
            findings.append({HealthLight::Yellow, Tr("刚才出过问题：%1").arg(it->text)});
            break;
        }
    }

    // With no findings the light stays green.
    HealthLight light{HealthLight::Green, Tr("推流正常")};
    QStringList reasons;
    for (const Finding& f : findings) {
        // The enum order Off < Green < Yellow < Red drives this: a higher level discards the
        // reasons gathered so far. Yellow drops, then a red round trip, then a yellow encoder step
        // give red with the round trip alone.
        if (f.level > light.level) {
            light.level = f.level;
            reasons.clear();
        }
        if (f.level == light.level)
            reasons << f.reason;
    }
    if (!reasons.isEmpty())
        light.reason = reasons.join(QStringLiteral("；"));
    return light;
}

QString StreamHealth::LevelName(HealthLight::Level level)
{
    switch (level) {
    case HealthLight::Off:
        return QStringLiteral("off");
    case HealthLight::Green:
        return QStringLiteral("green");
    case HealthLight::Yellow:
        return QStringLiteral("yellow");
    case HealthLight::Red:
        return QStringLiteral("red");
    }
    // Reached only for values outside the enum.
    return QString();
}
