/*
 * Turns the platform's raw measurement into an overlay's base size: the face name is cut first, a
 * failed measurement gives the fixed fallback, and lines stretch the stacking side before both
 * sides are raised to the minimum.
 */
#include "TextMeasure.h"

#include <algorithm>

QSizeF MeasureTextSize(const QString& text, const TextMeasureFont& font, int lines)
{
    TextMeasureFont face = font;
    face.family = font.family.left(kTextMeasureMaxFace);
    QSizeF measured;
    if (!MeasureTextRaw(text, face, &measured))
        return QSizeF(kTextMeasureFallbackWidth, kTextMeasureFallbackHeight);
    const qreal count = qreal(std::max(1, lines));
    const qreal em = qreal(font.pixelSize);
    // Horizontal example: measured 120 x 30 at pixel size 36 with 2 lines gives 120 x max(30, 36)
    // x 2 = 120 x 72.
    QSizeF size = font.vertical ? QSizeF(std::max(measured.width(), em) * count, measured.height())
                                : QSizeF(measured.width(), std::max(measured.height(), em) * count);
    size.setWidth(std::max<qreal>(size.width(), kTextMeasureMinSide));
    size.setHeight(std::max<qreal>(size.height(), kTextMeasureMinSide));
    return size;
}
