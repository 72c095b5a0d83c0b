/*
 * Animates a queue of texts: setText queues one and starts a 16 ms timer, and UpdatePanel turns
 * elapsed time into an upward pixel offset. Once a roll time passes, the head of the queue becomes
 * the shown line; paintEvent draws the outgoing and incoming lines by the offset. The timer stops
 * when the queue empties.
 */
#include "VRollPanel.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int kFrameMs = 16;
} // namespace

VRollPanel::VRollPanel(QWidget* parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, &VRollPanel::UpdatePanel);
}

void VRollPanel::setText(const QString& text)
{
    // When full, the newest text overwrites the last slot, so the older waiting texts still get
    // shown.
    if (m_queue.size() < kMaxQueued)
        m_queue.append(text);
    else
        m_queue[kMaxQueued - 1] = text;
    if (!m_timer->isActive()) {
        // The clock restarts only when idle, so a text added mid-roll does not reset the running
        // roll.
        m_clock.start();
        m_offset = 0;
        m_timer->start();
    }
}

QString VRollPanel::text() const
{
    return m_queue.isEmpty() ? m_current : m_queue.last();
}

void VRollPanel::setRollTime(int ms)
{
    // At least 1, which keeps the division in UpdatePanel off zero.
    m_rollTime = std::max(1, ms);
}

int VRollPanel::rollTime() const
{
    return m_rollTime;
}

void VRollPanel::clearCurrentText()
{
    m_current.clear();
    update();
}

QString VRollPanel::currentText() const
{
    return m_current;
}

int VRollPanel::queuedCount() const
{
    return m_queue.size();
}

QSize VRollPanel::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 8);
}

void VRollPanel::UpdatePanel()
{
    if (m_queue.isEmpty()) {
        m_timer->stop();
        m_offset = 0;
        return;
    }
    const qint64 elapsed = m_clock.elapsed();
    if (elapsed >= m_rollTime) {
        m_current = m_queue.takeFirst();
        m_offset = 0;
        m_clock.start();
        if (m_queue.isEmpty())
            m_timer->stop();
    } else {
        // Example: rollTime 250, height 30 and 125 ms elapsed give an offset of 15, half a line.
        m_offset = int(double(elapsed) / m_rollTime * height());
    }
    update();
}

void VRollPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QRect line = rect();
    p.drawText(line.translated(0, -m_offset), Qt::AlignLeft | Qt::AlignVCenter, m_current);
    // The incoming line sits offset pixels above the bottom edge, so it reaches the top as the
    // outgoing line leaves.
    if (!m_queue.isEmpty() && m_offset > 0)
        p.drawText(line.translated(0, height() - m_offset), Qt::AlignLeft | Qt::AlignVCenter, m_queue.first());
}
