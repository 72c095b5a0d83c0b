#include "ColorLabel.h"

#include <QColorDialog>
#include <QMouseEvent>

namespace {
QString swatchStyle(const QColor& c)
{
    return QStringLiteral("background:") + c.name(QColor::HexRgb) + QStringLiteral(";");
}
} // namespace

ColorLabel::ColorLabel(QWidget* parent)
    : QLabel(parent)
{
    setStyleSheet(swatchStyle(m_color));
}

void ColorLabel::SetColor(QColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    setStyleSheet(swatchStyle(m_color));
    emit ColorChanged(m_color);
}

QColor ColorLabel::getColor() const
{
    return m_color;
}

void ColorLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QLabel::mousePressEvent(event);
}

void ColorLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton;
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (!click)
        return;
    const QColor chosen = QColorDialog::getColor(m_color, this, QStringLiteral("颜色选择"));
    if (chosen.isValid())
        SetColor(chosen);
}
