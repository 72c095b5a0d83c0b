/*
 * Reads the text of a QR code from a Qt image by padding it with white, packing its rows into
 * 8-bit gray and scanning them with libzbar, with only QR decoding enabled. It returns an empty
 * string for a null image, for a failed scan or when no symbol is found, and otherwise the first
 * symbol's data as UTF-8.
 */
#include "QrCodeReader.h"

#include <zbar.h>

#include <QPainter>

#include <memory>

QString ReadQrCode(const QImage& image)
{
    if (image.isNull())
        return QString();
    constexpr int kMargin = 16;
    // Grayscale8 gives one byte per pixel, which matches Y800; a 200x200 label becomes 232x232.
    QImage padded(image.width() + 2 * kMargin, image.height() + 2 * kMargin, QImage::Format_Grayscale8);
    padded.fill(Qt::white);
    {
        QPainter painter(&padded);
        painter.drawImage(kMargin, kMargin, image);
    }
    // zbar wants packed Y800 rows; QImage pads rows to 4 bytes.
    QByteArray gray;
    gray.reserve(padded.width() * padded.height());
    for (int y = 0; y < padded.height(); ++y)
        gray.append(reinterpret_cast<const char*>(padded.constScanLine(y)), padded.width());

    std::unique_ptr<zbar::zbar_image_scanner_t, void (*)(zbar::zbar_image_scanner_t*)> scanner(
        zbar::zbar_image_scanner_create(), zbar::zbar_image_scanner_destroy);
    // Every symbology is switched off first, so QR is the only one decoded.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    std::unique_ptr<zbar::zbar_image_t, void (*)(zbar::zbar_image_t*)> zimage(zbar::zbar_image_create(),
        zbar::zbar_image_destroy);
    zbar::zbar_image_set_format(zimage.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(zimage.get(), unsigned(padded.width()), unsigned(padded.height()));
    // No cleanup handler is given, so zbar does not free the buffer; gray is declared before
    // zimage and so outlives it.
    zbar::zbar_image_set_data(zimage.get(), gray.constData(), unsigned(gray.size()), nullptr);
    // A result of zero means no symbol was found, and a negative result means an error.
    if (zbar::zbar_scan_image(scanner.get(), zimage.get()) <= 0)
        return QString();
    const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(zimage.get());
    if (!symbol)
        return QString();
    return QString::fromUtf8(zbar::zbar_symbol_get_data(symbol), int(zbar::zbar_symbol_get_data_length(symbol)));
}
