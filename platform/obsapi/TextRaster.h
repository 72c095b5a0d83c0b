#pragma once

#include "ObsTypes.h"

#include <QFont>
#include <QImage>

/// How a text is turned into pixels: face, pixel size and style, straight ARGB colour.
struct OBSAPI_EXPORT TextStyle {
    QString face = QStringLiteral("微软雅黑");
    int pixelSize = 14;
    bool bold = false;
    bool italic = false;
    bool vertical = false; ///< characters stacked top to bottom, one column per line
    DWORD color = 0xFFFFFFFF;

    QFont Font() const;
    bool operator==(const TextStyle& other) const;
    bool operator!=(const TextStyle& other) const { return !(*this == other); }
};

/// Renders `text` ("\n" separates lines) into a premultiplied image just large enough for it; an
/// empty text gives a null image. Every call is counted (see OBSTextRasterCount), because text
/// drawing is the expensive part of an overlay and must only happen when a text changes.
OBSAPI_EXPORT QImage OBSRasterizeText(const QString& text, const TextStyle& style);

/// Number of OBSRasterizeText calls in this process so far.
OBSAPI_EXPORT quint64 OBSTextRasterCount();
