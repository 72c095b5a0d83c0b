#pragma once

#include <QPointer>
#include <QWidget>

class QPainter;
class StreamHealth;

/// The small live chart of a show's health, shared by velmar_host's window, the OBS dock and the
/// demo: the status light with its reason on top, then the last minutes of the bit rate, of the
/// frame rate with the dropped frames, and (when the show goes through the tunnel) of the tunnel's
/// round trip and loss; faults and reconnects are lines across it, the latest named at the foot.
///
/// Drawn with QPainter in colours of its own (a dark panel), so it reads the same in OBS's dark
/// theme, in Fusion and without a compositor. It shows the model up to the model's latest time,
/// repainting whenever the model changes. The model stays the caller's.
class HealthChart : public QWidget {
    Q_OBJECT
public:
    explicit HealthChart(QWidget* parent = nullptr);

    void SetModel(StreamHealth* health);
    /// How far back the chart looks (default StreamHealth::kDefaultWindowMs).
    void SetSpan(qint64 spanMs);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /// Draws `health` at `nowMs` into `area` (the widget's paintEvent, and tests that render it).
    static void Paint(QPainter& painter, const QRect& area, const StreamHealth& health, qint64 nowMs, qint64 spanMs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<StreamHealth> health_;
    qint64 span_ms_;
};
