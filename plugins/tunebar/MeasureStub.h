#pragma once
// Temporary stand-in for the size measuring shared with the gift-thanks plug-in.
#include <QFont>
#include <QFontMetricsF>
#include <QSizeF>
#include <QString>
#include <algorithm>

namespace MeasureStub {
/// Item size for `text`: height at least the font size (width when vertical), both at least 32.
inline QSizeF Measure(const QString& text, const QString& family, int pixelSize, bool bold, bool italic, bool vertical)
{
    QFont font(family.left(31));
    font.setPixelSize(std::max(1, pixelSize));
    font.setBold(bold);
    font.setItalic(italic);
    const QFontMetricsF metrics(font);
    double w = metrics.horizontalAdvance(text), h = metrics.height();
    if (vertical) {
        w = std::max(metrics.maxWidth(), double(pixelSize));
        h = metrics.height() * text.size();
    } else {
        h = std::max(h, double(pixelSize));
    }
    return QSizeF(std::max(w, 32.0), std::max(h, 32.0));
}
} // namespace MeasureStub
