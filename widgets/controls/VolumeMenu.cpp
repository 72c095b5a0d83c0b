/*
 * Draws and drives the volume pop-up: the back image fixes the widget size, TrackRect derives a
 * vertical track from it, and valueAt and handleRect convert between y and value in both
 * directions. Presses and drags set the value through SetValue, which clamps and emits. Hover and
 * drag state only choose which handle image paintEvent draws.
 */
#include "VolumeMenu.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int kTrackMargin = 18;   // pixels between the track ends and the back image's top / arrow
constexpr int kArrowHeight = 8;    // the pointer at the bottom of the back image
constexpr int kGrooveWidth = 4;
} // namespace

VolumeMenu::VolumeMenu(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_back(QStringLiteral(":/res/volume_back.png"))
    , m_handleNormal(QStringLiteral(":/res/slider_normal.png"))
    , m_handleHover(QStringLiteral(":/res/slider_hover.png"))
    , m_handleClick(QStringLiteral(":/res/slider_click.png"))
{
    setObjectName(QStringLiteral("volume_menu"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setFixedSize(m_back.size());
}

QRect VolumeMenu::TrackRect() const
{
    const int x = width() / 2;
    // Example: a 120-pixel-high image gives a track from y 18 to y 94 (120 - 8 - 18), 77 pixels
    // tall.
    return QRect(QPoint(x, kTrackMargin), QPoint(x, height() - kArrowHeight - kTrackMargin));
}

void VolumeMenu::SetValue(float value)
{
    value = std::clamp(value, 0.0f, 1.0f);
    // Equal values return early, so a drag that stays in place emits nothing.
    if (value == m_value)
        return;
    m_value = value;
    update();
    emit ValueChange(m_value);
}

float VolumeMenu::GetValue() const
{
    return m_value;
}

float VolumeMenu::valueAt(int y) const
{
    const QRect t = TrackRect();
    // Divides by height - 1, the pixel span between the ends. Example: with the track above, y 56
    // gives (94 - 56) / 76 = 0.5; points above or below the track give values outside [0, 1],
    // which SetValue clamps.
    return float(t.bottom() - y) / float(std::max(1, t.height() - 1));
}

QRect VolumeMenu::handleRect() const
{
    const QRect t = TrackRect();
    // The rounded inverse of valueAt: value 0.5 gives 94 - int(38.5) = 94 - 38 = 56.
    const int y = t.bottom() - int(m_value * float(t.height() - 1) + 0.5f);
    QRect r(QPoint(0, 0), m_handleNormal.size());
    r.moveCenter(QPoint(t.center().x(), y));
    return r;
}

void VolumeMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(0, 0, m_back);

    const QRect t = TrackRect();
    const QRect h = handleRect();
    const QRectF groove(t.center().x() - kGrooveWidth / 2.0, t.top(), kGrooveWidth, t.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(216, 216, 216, 25));
    p.drawRoundedRect(groove, 2, 2);
    QRectF filled = groove;
    // The blue fill runs from the handle's centre to the bottom, marking the part below the value.
    filled.setTop(h.center().y());
    p.setBrush(QColor(18, 183, 245));
    p.drawRoundedRect(filled, 2, 2);

    const QPixmap& handle = m_dragging ? m_handleClick : (m_hover ? m_handleHover : m_handleNormal);
    p.drawPixmap(h.topLeft(), handle);
}

void VolumeMenu::mousePressEvent(QMouseEvent* event)
{
    // A Qt::Popup receives presses outside itself, so this hides it on them.
    if (!rect().contains(event->pos())) {
        hide();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        SetValue(valueAt(event->pos().y()));
        update();
    }
}

void VolumeMenu::mouseMoveEvent(QMouseEvent* event)
{
    // While dragging, moves track the value and the pressed handle image stays.
    if (m_dragging) {
        SetValue(valueAt(event->pos().y()));
        return;
    }
    // Mouse tracking, set in the constructor, delivers these moves without a button held.
    const bool hover = handleRect().contains(event->pos());
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}

void VolumeMenu::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        update();
    }
}

void VolumeMenu::enterEvent(QEvent*)
{
    update();
}

void VolumeMenu::leaveEvent(QEvent*)
{
    // Leaving clears hover so the normal handle is drawn.
    m_hover = false;
    update();
}
