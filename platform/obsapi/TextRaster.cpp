/*
 * Measures text with a font built from a TextStyle and draws it into a transparent premultiplied
 * image sized to fit. Lines run top to bottom, or in vertical mode each line becomes a column of
 * stacked characters. The sizing pass and the drawing pass must use the same line height and
 * column width, or glyphs fall outside the image. A process-wide atomic counter is bumped on every
 * rasterize call, and OBSTextRasterCount reads it from any thread.
 */
#include "TextRaster.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <atomic>

namespace {
std::atomic<quint64> g_rasterCount{0};
}

QFont TextStyle::Font() const
{
    QFont font(face);
    // QFont needs a positive pixel size, so zero or negative sizes are drawn at 1 pixel.
    font.setPixelSize(std::max(1, pixelSize));
    font.setBold(bold);
    font.setItalic(italic);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

bool TextStyle::operator==(const TextStyle& other) const
{
    return face == other.face && pixelSize == other.pixelSize && bold == other.bold && italic == other.italic
        && vertical == other.vertical && color == other.color;
}

QImage OBSRasterizeText(const QString& text, const TextStyle& style)
{
    // Counted before the empty check, so calls with empty text are counted too.
    ++g_rasterCount;
    if (text.isEmpty())
        return QImage();
    const QFont font = style.Font();
    const QFontMetrics metrics(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    const int lineHeight = std::max(1, metrics.height());

    QSize size;
    if (!style.vertical) {
        int width = 0;
        for (const QString& line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
        // The image is as wide as the widest line and one line height per line. For example,
        // "ab\n" splits into two lines and stays two rows tall, the second one blank.
        size = QSize(std::max(1, width), lineHeight * int(lines.size()));
    } else {
        // Each column is as wide as the widest single character. The row count is the longest
        // line's length in UTF-16 units, so "ab\ncde" gives 2 columns by 3 rows.
        int columnWidth = 1;
        int rows = 1;
        for (const QString& line : lines) {
            rows = std::max(rows, int(line.size()));
            for (const QChar c : line)
                columnWidth = std::max(columnWidth, metrics.horizontalAdvance(c));
        }
        size = QSize(columnWidth * int(lines.size()), lineHeight * rows);
    }

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(style.color));
    if (!style.vertical) {
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(0, i * lineHeight + metrics.ascent(), lines.at(i));
    } else {
        // This equals the columnWidth measured above, because the image width was set to
        // columnWidth times the line count.
        const int columnWidth = size.width() / std::max(1, int(lines.size()));
        for (int column = 0; column < lines.size(); ++column) {
            const QString& line = lines.at(column);
            for (int row = 0; row < line.size(); ++row) {
                const QChar c = line.at(row);
                // Centres a narrower character in its column. For example, with column 20 and
                // advance 12, it starts 4 pixels in.
                const int x = column * columnWidth + (columnWidth - metrics.horizontalAdvance(c)) / 2;
                painter.drawText(x, row * lineHeight + metrics.ascent(), QString(c));
            }
        }
    }
    return image;
}

quint64 OBSTextRasterCount()
{
    return g_rasterCount.load();
}
