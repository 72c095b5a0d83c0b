/*
 * Paints a picture that depends only on the frame number, draws a 24-bit millisecond stamp as
 * black and white blocks, and reads the stamp back out of a decoded picture. StampAgeMs turns a
 * read stamp into a delay modulo the stamp's range. Percentile and LoadAverage provide the figures
 * for the reports.
 */
#include "BenchScene.h"

#include <QColor>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace benchlive {

void PaintScene(QImage* canvas, qint64 frame)
{
    QPainter painter(canvas);
    const int w = canvas->width();
    const int h = canvas->height();
    QLinearGradient gradient(0, 0, w, h);
    // The hue cycles every 360 frames, and the second stop takes the opposite hue.
    const int shift = int(frame % 360);
    gradient.setColorAt(0, QColor::fromHsv(shift, 120, 200));
    gradient.setColorAt(1, QColor::fromHsv((shift + 180) % 360, 160, 90));
    painter.fillRect(canvas->rect(), gradient);
    // The band scrolls 4 px per frame and wraps every 16 frames. It starts at -64 so its left edge
    // stays covered, and alternate 32 px rows shift by one block to form the chequer.
    const int offset = int(frame * 4 % 64);
    for (int y = h / 3; y < h / 3 + 96; y += 32)
        for (int x = -64 + offset; x < w; x += 64)
            painter.fillRect(x + ((y / 32) % 2) * 32, y, 32, 32, QColor(240, 240, 240));
    for (int i = 0; i < 6; ++i) {
        // Block i moves 3+i px per frame and wraps over w+200 px, offset by -100 so it enters and
        // leaves off screen; block 0 at frame 0 sits at x = -100.
        const int x = int((frame * (3 + i) + i * 211) % (w + 200)) - 100;
        const int y = 60 + i * 100;
        painter.fillRect(x, y, 160, 70, QColor::fromHsv(i * 60, 220, 230));
    }
}

void DrawStamp(QImage* canvas, qint64 ms)
{
    QPainter painter(canvas);
    for (int bit = 0; bit < kStampBits; ++bit)
        painter.fillRect(bit * kStampBlock, 0, kStampBlock, kStampHeight,
                         (ms >> bit) & 1 ? Qt::white : Qt::black);
}

qint64 ReadStamp(const QImage& picture)
{
    if (picture.width() < kStampBits * kStampBlock || picture.height() < kStampHeight)
        return -1;
    qint64 stamp = 0;
    for (int bit = 0; bit < kStampBits; ++bit) {
        // Sampling each block's centre avoids the edges that encoding blurs; a gray between 96 and
        // 160 is too uncertain to read as a bit.
        const int gray = qGray(picture.pixel(bit * kStampBlock + kStampBlock / 2, kStampHeight / 2));
        if (gray > 96 && gray < 160)
            return -1;
        if (gray >= 160)
            stamp |= qint64(1) << bit;
    }
    return stamp;
}

qint64 StampAgeMs(qint64 stamp, qint64 nowMs)
{
    // Masking both ends handles wrap-around: stamp 16777210 with now's low bits at 5 gives 11 ms.
    return ((nowMs & kStampMask) - stamp) & kStampMask;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // For nearest rank, p 50 of 10 values gives ceil(5)-1, index 4, the 5th smallest value. p 0
    // gives index 0, and min caps the index at the last element.
    const size_t index = std::min(values.size() - 1, size_t(std::ceil(p / 100.0 * values.size())) - (p > 0 ? 1 : 0));
    return values[index];
}

QString LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QString();
}

} // namespace benchlive
