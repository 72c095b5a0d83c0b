#include "ColorLabel.h"

#include "KitTranslations.h"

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
    // Opened, not exec()'d: the settings dialog this swatch sits in keeps its own event handling,
    // and the chosen colour arrives from the event loop. Qt's own dialog rather than the desktop's,
    // so that it speaks Chinese in any host (KitTranslations).
    auto* dialog = new QColorDialog(m_color, this);
    dialog->setObjectName(QStringLiteral("color_dialog"));
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    dialog->setWindowTitle(QStringLiteral("颜色选择"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    KitTranslations::SpeakChinese(dialog);
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& chosen) {
        if (chosen.isValid())
            SetColor(chosen);
    });
    dialog->open();
}
