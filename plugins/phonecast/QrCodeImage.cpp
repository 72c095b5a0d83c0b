/*
 * Encodes text with libqrencode and paints each module as one black or white pixel.
 */
#include "QrCodeImage.h"

#include <qrencode.h>

#include <memory>

QImage MakeQrCodeImage(const QByteArray& text)
{
    // Empty text gives a null image without calling the encoder.
    if (text.isEmpty())
        return QImage();
    // QRencode_encodeString needs a NUL-terminated string; QByteArray's data() is one.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), QRcode_free);
    // The encoder returned nothing usable, so the result is a null image as well.
    if (!code || code->width <= 0)
        return QImage();
    const int width = code->width;
    QImage image(width, width, QImage::Format_RGB888);
    for (int y = 0; y < width; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Bit 0 of each module byte: 1 = dark.
            const uchar value = (code->data[y * width + x] & 1) ? 0x00 : 0xFF;
            // All three bytes of the 24-bit pixel take the same value; x * 3 indexes within the
            // scan line, which keeps any row padding out of the way.
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = value;
        }
    }
    return image;
}
