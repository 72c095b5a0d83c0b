#pragma once

#include <QImage>
#include <QString>

/// Reads the first QR code in `image` with libzbar, as a phone's camera would; empty when there is
/// none. A white margin is added around the image first, so a code that fills it (a label showing
/// nothing else) still has its quiet zone.
QString ReadQrCode(const QImage& image);
