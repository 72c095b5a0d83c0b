#pragma once

#include <QByteArray>
#include <QImage>

/// The QR code of `text` (bytes, as they are: the caller passes UTF-8) as libqrencode makes it:
/// automatic version, error-correction level L, 8-bit byte mode, case-sensitive. One pixel per
/// module, black for dark and white for light, in a 24-bit RGB image of the code's width (rows padded
/// to 4 bytes, as QImage lays them out). A null image when the text cannot be encoded.
QImage MakeQrCodeImage(const QByteArray& text);
