#pragma once

// The look of an overlay's text line (font, size, colour, ...), stored under the plug-in's prefix
// with the suffixes of TextLookKeys.h.

#include "TextLookKeys.h"
#include "TextMeasure.h"

#include <QRgb>
#include <QString>

class XElement;

/// One text look. The member initialisers are the defaults both text overlays share; a plug-in whose
/// defaults differ passes its own TextLook to Read and to the dialog section.
struct TextLook {
    int fontSize = 36;
    int scrollSpeed = 0;
    int textOpacity = 100;
    QString font = QStringLiteral("微软雅黑");
    bool bold = false;
    bool italic = false;
    bool vertical = false;
    QRgb color = 0xDEDE00;

    /// The font range the dialogs offer, in pixels.
    static constexpr int kMinFontSize = 12;
    static constexpr int kMaxFontSize = 72;

    /// The look stored under `prefix` in `data`, each key missing taking its value from `defaults`;
    /// `defaults` itself when `data` is null. The opacity is kept within 0..100.
    static TextLook Read(const XElement* data, const wchar_t* prefix, const TextLook& defaults);
    /// The same with the shared defaults.
    static TextLook Read(const XElement* data, const wchar_t* prefix);
    /// Writes every look key under `prefix` into `data`, in the order of TextLookKeys::kLookSuffixes.
    void Write(XElement* data, const wchar_t* prefix) const;
    /// The font to measure the overlay's base size with.
    TextMeasureFont MeasureFont() const;

    bool operator==(const TextLook& other) const;
    bool operator!=(const TextLook& other) const { return !(*this == other); }
};
