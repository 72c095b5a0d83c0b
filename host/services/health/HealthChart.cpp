/*
 * Paints a stream-health view from a StreamHealth model. At the top is a coloured light with its
 * reason. Below it are two or three time strips: bit rate, frame rate with dropped frames, and
 * tunnel round trip with loss. Fault and reconnect marks run across all strips, and a time axis
 * carries the latest mark in words. The widget holds only a model and a span, and each repaint
 * calls Paint with the model's NowMs. Paint reads the light, samples and marks for the span ending
 * then and lays out every strip. Strip maps time to x and a value to y, against a top chosen by
 * NiceTop.
 */
#include "HealthChart.h"

#include "StreamHealth.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <functional>

namespace {

QString Tr(const char* text)
{
    return QCoreApplication::translate("HealthChart", text);
}

// The chart's own colours: it never takes them from the application's palette.
const QColor kBackground(0x1b, 0x1d, 0x2a);
const QColor kStrip(0x24, 0x27, 0x38);
const QColor kGrid(0x34, 0x38, 0x4d);
const QColor kText(0xe6, 0xe8, 0xf0);
const QColor kDim(0xa4, 0xaa, 0xc2);
const QColor kKbps(0x4f, 0xc3, 0xf7);
const QColor kFps(0x81, 0xc7, 0x84);
const QColor kDrops(0xef, 0x53, 0x50);
const QColor kRtt(0xff, 0xb7, 0x4d);
const QColor kLoss(0xce, 0x93, 0xd8);

QColor LightColour(HealthLight::Level level)
{
    switch (level) {
    case HealthLight::Green:
        return QColor(0x2e, 0xcc, 0x71);
    case HealthLight::Yellow:
        return QColor(0xf1, 0xc4, 0x0f);
    case HealthLight::Red:
        return QColor(0xe7, 0x4c, 0x3c);
    case HealthLight::Off:
        break;
    }
    return QColor(0x7f, 0x8c, 0x8d);
}

QColor MarkColour(HealthMark::Kind kind)
{
    switch (kind) {
    case HealthMark::Fault:
        return QColor(0xff, 0x5c, 0x5c);
    case HealthMark::Reconnect:
        return QColor(0xff, 0xa7, 0x26);
    case HealthMark::Warning:
        return QColor(0x9b, 0xa8, 0xff);
    case HealthMark::Recovered:
        break;
    }
    return QColor(0x66, 0xbb, 0x6a);
}

/// "1:05" for 65 s.
QString Clock(qint64 ms)
{
    // Whole seconds, never negative: 65,000 ms gives 65 s, shown as 1:05 with the seconds padded
    // to two digits.
    const qint64 s = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

/// Top of a scale that holds `value` with some room: 1, 2 or 5 times a power of ten.
double NiceTop(double value, double floor)
{
    // Example: value 230, floor 100. step grows 1, 10, 100 and stops because 1000 > 230. 100 and
    // 200 fall short of 253 (230 plus a tenth), so the top is 500. A value of 95 is raised to the
    // floor 100, giving step 100 and top 200.
    value = std::max(value, floor);
    double step = 1;
    while (step * 10 <= value)
        step *= 10;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (step * m >= value * 1.1)
            return step * m;
    }
    return step * 10;
}

// Maps fromMs..toMs onto the strip's width and 0..top onto its height. A value equal to top lands
// one pixel below the strip's top edge.
struct Strip {
    QRect rect;
    qint64 fromMs, toMs;

    double X(qint64 ms) const
    {
        return rect.left() + double(ms - fromMs) * rect.width() / double(std::max<qint64>(1, toMs - fromMs));
    }
    double Y(double value, double top) const { return rect.bottom() - value / top * (rect.height() - 2); }
};

void DrawLine(QPainter& p, const Strip& strip, const QVector<HealthSample>& samples,
              const std::function<double(const HealthSample&)>& value, double top, const QColor& colour, bool fill)
{
    QPainterPath path;
    bool started = false;
    qint64 lastMs = 0;
    for (const HealthSample& s : samples) {
        const double v = value(s);
        // A negative value means no reading. It ends the current segment, and the next reading
        // starts a new one with moveTo.
        if (v < 0) {
            started = false;
            continue;
        }
        // A gap of more than a few seconds (no samples while reconnecting) breaks the line.
        if (started && s.atMs - lastMs > 3000)
            started = false;
        const QPointF pt(strip.X(s.atMs), strip.Y(std::min(v, top), top));
        if (!started)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        started = true;
        lastMs = s.atMs;
    }
    // The fill is one polygon: up from the baseline under the first sample, along every sample
    // with missing values clamped to zero, and back down under the last. Gaps that break the line
    // are therefore shaded at the baseline rather than skipped.
    if (fill && !samples.isEmpty()) {
        QColor shade = colour;
        shade.setAlpha(50);
        QPainterPath under;
        under.moveTo(strip.X(samples.constFirst().atMs), strip.rect.bottom());
        for (const HealthSample& s : samples)
            under.lineTo(strip.X(s.atMs), strip.Y(std::min(std::max(0.0, value(s)), top), top));
        under.lineTo(strip.X(samples.constLast().atMs), strip.rect.bottom());
        under.closeSubpath();
        p.fillPath(under, shade);
    }
    p.setPen(QPen(colour, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void DrawBars(QPainter& p, const Strip& strip, const QVector<HealthSample>& samples,
              const std::function<double(const HealthSample&)>& value, double top, const QColor& colour)
{
    // Each bar is as wide as one second on the strip, and at least 1.5 px. For example, 320 px
    // over 300,000 ms gives 1.07 px, which is raised to 1.5.
    const double width = std::max(1.5, double(strip.rect.width()) * 1000.0 / double(strip.toMs - strip.fromMs));
    for (const HealthSample& s : samples) {
        const double v = value(s);
        if (v <= 0)
            continue;
        const double y = strip.Y(std::min(v, top), top);
        p.fillRect(QRectF(strip.X(s.atMs) - width / 2, y, width, strip.rect.bottom() - y + 1), colour);
    }
}

void StripFrame(QPainter& p, const QRect& r)
{
    p.fillRect(r, kStrip);
    p.setPen(kGrid);
    p.drawLine(r.left(), r.top() + r.height() / 2, r.right(), r.top() + r.height() / 2);
}

/// The strip's figures, drawn after its bars and lines on a backing of the strip's own colour, so
/// that a tall bar or a line near the top never runs through them.
void StripLabels(QPainter& p, const QRect& r, const QString& label, const QString& label2, const QColor& c1,
                 const QColor& c2)
{
    QFont f = p.font();
    f.setPixelSize(11);
    p.setFont(f);
    const QRect text = r.adjusted(5, 1, -5, 0);
    auto draw = [&](const QString& s, Qt::Alignment side, const QColor& colour) {
        if (s.isEmpty())
            return;
        // The backing box is the text's own bounds widened 3 px on each side, filled before the
        // text at alpha 215.
        const QRect box = p.fontMetrics().boundingRect(text, side | Qt::AlignTop, s).adjusted(-3, 0, 3, 0);
        QColor backing = kStrip;
        backing.setAlpha(215);
        p.fillRect(box, backing);
        p.setPen(colour);
        p.drawText(text, side | Qt::AlignTop, s);
    };
    draw(label, Qt::AlignLeft, c1);
    draw(label2, Qt::AlignRight, c2);
}

} // namespace

HealthChart::HealthChart(QWidget* parent)
    : QWidget(parent)
    , span_ms_(StreamHealth::kDefaultWindowMs)
{
    setObjectName(QStringLiteral("health_chart"));
    // Paint covers the whole rectangle with kBackground, so the widget is marked opaque; the
    // palette uses the chart's own colours.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::WindowText, kText);
    setPalette(pal);
    setAutoFillBackground(true);
}

void HealthChart::SetModel(StreamHealth* health)
{
    // Drops every connection from the old model to this widget before following the new one, so a
    // replaced model no longer triggers repaints.
    if (health_)
        disconnect(health_, nullptr, this, nullptr);
    health_ = health;
    if (health_)
        connect(health_, &StreamHealth::Changed, this, QOverload<>::of(&QWidget::update));
    update();
}

void HealthChart::SetSpan(qint64 spanMs)
{
    span_ms_ = std::max<qint64>(10000, spanMs);
    update();
}

QSize HealthChart::sizeHint() const
{
    return QSize(320, 190);
}

QSize HealthChart::minimumSizeHint() const
{
    return QSize(220, 150);
}

void HealthChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!health_) {
        p.fillRect(rect(), kBackground);
        return;
    }
    Paint(p, rect(), *health_, health_->NowMs(), span_ms_);
}

void HealthChart::Paint(QPainter& p, const QRect& area, const StreamHealth& health, qint64 nowMs, qint64 spanMs)
{
    // save and restore bracket all drawing, so the pen, brush, font and hints go back to what the
    // caller set.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(area, kBackground);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);

    // The light and its reason.
    const HealthLight light = health.Light(nowMs);
    const QRect head(area.left() + 6, area.top() + 4, area.width() - 12, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(LightColour(light.level));
    p.drawEllipse(QRectF(head.left(), head.center().y() - 6, 12, 12));
    p.setPen(kText);
    const QRect reasonRect = head.adjusted(18, 0, 0, 0);
    p.drawText(reasonRect, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(light.reason, Qt::ElideRight, reasonRect.width()));

    const QVector<HealthSample> samples = health.Window(nowMs, spanMs);
    const QVector<HealthMark> marks = health.MarksIn(nowMs, spanMs);
    // The tunnel strip appears only when some sample in the span has a round trip (rttMs >= 0).
    bool tunnel = false;
    double kbpsTop = 0, fpsTop = 0, rttTop = 0;
    for (const HealthSample& s : samples) {
        kbpsTop = std::max(kbpsTop, s.kbps);
        fpsTop = std::max(fpsTop, s.fps);
        if (s.rttMs >= 0) {
            tunnel = true;
            rttTop = std::max(rttTop, s.rttMs);
        }
    }
    // The targets are included, so the scale leaves room for them even when the stream runs below.
    kbpsTop = NiceTop(std::max(kbpsTop, health.TargetKbps()), 100);
    fpsTop = NiceTop(std::max(fpsTop, health.TargetFps()), 10);
    rttTop = NiceTop(rttTop, 100);

    // 30 px at the bottom hold the time axis and the note on the latest mark.
    const int foot = 30;
    const QRect body(area.left() + 6, head.bottom() + 4, area.width() - 12, area.bottom() - head.bottom() - 4 - foot);
    const int strips = tunnel ? 3 : 2;
    const int gap = 3;
    // Strips share the body's height with 3 px gaps and are never under 20 px. For example, a 120
    // px body with two strips gives (120 - 3) / 2 = 58 px each.
    const int stripHeight = std::max(20, (body.height() - gap * (strips - 1)) / strips);
    const qint64 fromMs = nowMs - spanMs;
    auto stripAt = [&](int i) {
        return Strip{QRect(body.left(), body.top() + i * (stripHeight + gap), body.width(), stripHeight), fromMs, nowMs};
    };
    // The newest sample supplies the labels' current figures; with no samples the labels show the
    // name alone.
    const HealthSample* last = samples.isEmpty() ? nullptr : &samples.constLast();

    const Strip rate = stripAt(0);
    StripFrame(p, rate.rect);
    DrawLine(p, rate, samples, [](const HealthSample& s) { return s.kbps; }, kbpsTop, kKbps, true);
    StripLabels(p, rate.rect, last ? Tr("码率 %1 kbps").arg(last->kbps, 0, 'f', 0) : Tr("码率"),
                QStringLiteral("%1").arg(kbpsTop), kKbps, kDim);

    const Strip frames = stripAt(1);
    // The sum of dropped frames over the span goes in the label, which turns red when the sum is
    // above zero.
    qint64 dropsShown = 0;
    for (const HealthSample& s : samples)
        dropsShown += s.dropped;
    StripFrame(p, frames.rect);
    // Dropped frames per second share the frame rate's scale: the same unit.
    DrawBars(p, frames, samples, [](const HealthSample& s) { return double(s.dropped); }, fpsTop, kDrops);
    DrawLine(p, frames, samples, [](const HealthSample& s) { return s.fps; }, fpsTop, kFps, false);
    StripLabels(p, frames.rect, last ? Tr("帧率 %1 fps").arg(last->fps, 0, 'f', 1) : Tr("帧率"),
                Tr("丢帧 %1").arg(dropsShown), kFps, dropsShown > 0 ? kDrops : kDim);

    if (tunnel) {
        const Strip link = stripAt(2);
        QString rttText = Tr("隧道往返");
        QString lossText;
        if (last && last->rttMs >= 0) {
            rttText = Tr("隧道往返 %1 ms").arg(last->rttMs, 0, 'f', 0);
            lossText = Tr("丢包 %1%").arg(last->lossPercent, 0, 'f', 1);
        }
        StripFrame(p, link.rect);
        // Loss uses a fixed 20% scale, and anything above it draws as a full-height bar.
        DrawBars(p, link, samples, [](const HealthSample& s) { return s.lossPercent; }, 20.0, kLoss);
        DrawLine(p, link, samples, [](const HealthSample& s) { return s.rttMs; }, rttTop, kRtt, false);
        StripLabels(p, link.rect, rttText, lossText, kRtt, kLoss);
    }

    // Faults and reconnects across every strip.
    const QRect across(body.left(), body.top(), body.width(), strips * stripHeight + (strips - 1) * gap);
    // Every strip shares the body's left edge, width and span, so the rate strip's x mapping
    // places each mark correctly across all of them.
    for (const HealthMark& m : marks) {
        const double x = rate.X(m.atMs);
        // Faults and reconnects draw solid lines, warnings and recoveries dashed ones; a small
        // triangle tops each line.
        p.setPen(QPen(MarkColour(m.kind), 1.5, m.kind == HealthMark::Fault || m.kind == HealthMark::Reconnect ? Qt::SolidLine : Qt::DashLine));
        p.drawLine(QPointF(x, across.top()), QPointF(x, across.bottom()));
        p.setPen(Qt::NoPen);
        p.setBrush(MarkColour(m.kind));
        const QPointF tri[3] = {{x - 4, double(across.top())}, {x + 4, double(across.top())}, {x, across.top() + 6.0}};
        p.drawPolygon(tri, 3);
    }

    // The time axis, and the latest mark in words.
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(kDim);
    const QRect axis(body.left(), across.bottom() + 1, body.width(), 13);
    // Whole minutes by integer division: a 90,000 ms span reads as 1.
    p.drawText(axis, Qt::AlignLeft | Qt::AlignTop, Tr("-%1 分").arg(spanMs / 60000));
    p.drawText(axis, Qt::AlignRight | Qt::AlignTop, Tr("现在"));
    if (!marks.isEmpty()) {
        const HealthMark& m = marks.constLast();
        const QRect note(body.left(), axis.bottom() + 1, body.width(), 14);
        font.setPixelSize(11);
        p.setFont(font);
        p.setPen(MarkColour(m.kind));
        // Tells how long ago the latest mark was, its text, and how many marks fall within the
        // span.
        const QString text = Tr("%1 前 %2（%3 分钟内 %4 次）")
                                 .arg(Clock(nowMs - m.atMs), m.text)
                                 .arg(spanMs / 60000)
                                 .arg(marks.size());
        p.drawText(note, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(text, Qt::ElideRight, note.width()));
    }
    p.restore();
}
