// Text measuring with Qt's font metrics, laid out as the host's text rasteriser lays it out
// (OBSRasterizeText): the pixel size is the font's height, each "\n" starts a line, and a vertical
// text stacks its characters top to bottom, one column per line.
#include "TextMeasure.h"

#include <QFont>
#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>

bool MeasureTextRaw(const QString& text, const TextMeasureFont& font, QSizeF* size)
{
    if (font.family.trimmed().isEmpty() || font.pixelSize <= 0)
        return false;
    QFont qfont(font.family);
    qfont.setPixelSize(font.pixelSize);
    qfont.setBold(font.bold);
    qfont.setItalic(font.italic);
    const QFontMetricsF metrics(qfont);
    const qreal lineHeight = metrics.height();
    const QStringList lines = text.split(QLatin1Char('\n'));
    qreal width = 0;
    qreal height = 0;
    if (!font.vertical) {
        for (const QString& line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
        height = lineHeight * qreal(lines.size());
    } else {
        qreal column = 0;
        int rows = 0;
        for (const QString& line : lines) {
            rows = std::max(rows, int(line.size()));
            for (const QChar c : line)
                column = std::max(column, metrics.horizontalAdvance(c));
        }
        width = column * qreal(lines.size());
        height = lineHeight * qreal(rows);
    }
    *size = QSizeF(width, height);
    return true;
}
