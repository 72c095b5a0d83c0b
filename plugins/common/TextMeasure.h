#pragma once

// The base size of a text overlay, measured the way the host's text sources lay their text out.
// One neutral interface; the measuring itself lives in TextMeasure_qt.cpp (Qt font metrics, every
// platform but Windows) or TextMeasure_win.cpp (GDI+), chosen by CMake.

#include <QSizeF>
#include <QString>

/// The font a text overlay is configured with, as its settings dialog stores it.
struct TextMeasureFont {
    QString family;       ///< cut to 31 characters, as a LOGFONT face name holds no more
    int pixelSize = 36;   ///< the font's height in pixels (the overlay's "fontsize" key)
    bool bold = false;    ///< weight 700, else the default weight
    bool italic = false;
    bool vertical = false; ///< lines run top to bottom, one column per line
};

/// Longest face name a font can be made from; longer names are cut.
constexpr int kTextMeasureMaxFace = 31;
/// Neither side of a measured size is smaller than this (pixels).
constexpr float kTextMeasureMinSide = 32.0f;
/// The size written when the font cannot be made.
constexpr float kTextMeasureFallbackWidth = 500.0f;
constexpr float kTextMeasureFallbackHeight = 32.0f;

/// Raw size of `text` laid out in `font` (no minimum applied); false when the font cannot be made
/// (empty face name, size not positive, or the platform refuses the font). Platform file.
bool MeasureTextRaw(const QString& text, const TextMeasureFont& font, QSizeF* size);

/// The base size an overlay showing `lines` lines of `text` asks for:
///   horizontal: width = measured width, height = max(measured height, pixel size) x lines;
///   vertical:   width = max(measured width, pixel size) x lines, height = measured height;
/// each side raised to at least 32. When the font cannot be made: 500 x 32. `lines` below 1 counts as 1.
QSizeF MeasureTextSize(const QString& text, const TextMeasureFont& font, int lines = 1);
