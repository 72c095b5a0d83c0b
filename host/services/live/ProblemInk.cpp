#include "ProblemInk.h"

#include <QPalette>
#include <QWidget>

QColor ProblemInk::On(const QColor& background)
{
    // Lightness splits the themes cleanly: OBS's dark themes and a dark Fusion sit below 0.35,
    // their light themes and plain desktops above 0.8.
    return background.lightnessF() < 0.5 ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xB0, 0x30, 0x20);
}

QString ProblemInk::StyleFor(const QWidget* label)
{
    // The parent's window colour is what shows behind a label that paints no background of its own.
    const QWidget* behind = label->parentWidget() ? label->parentWidget() : label;
    return QStringLiteral("color: %1;").arg(On(behind->palette().color(QPalette::Window)).name());
}
