#pragma once

// The look of an overlay's text line (font, size, colour, ...), as the host's text source
// (OneTextShow) reads it from the source's "data": every key is the plug-in's prefix ("thankery_",
// "musictitle_") followed by one of the suffixes below.

#include "TextMeasure.h"

#include <QRgb>
#include <QString>

class XElement;

namespace TextLookKeys {

inline constexpr wchar_t kFontSize[] = L"fontsize";       ///< int, pixels
inline constexpr wchar_t kScrollSpeed[] = L"scrollSpeed"; ///< int, pixels per second; 0 stands still
inline constexpr wchar_t kTextOpacity[] = L"textOpacity"; ///< int, percent 0..100
inline constexpr wchar_t kFont[] = L"font";               ///< string, the font family
inline constexpr wchar_t kBold[] = L"bold";               ///< int 0/1
inline constexpr wchar_t kItalic[] = L"italic";           ///< int 0/1
inline constexpr wchar_t kVertical[] = L"vertical";       ///< int 0/1, lines run top to bottom
inline constexpr wchar_t kColor[] = L"color";             ///< hex, QColor::rgb() (alpha included)

/// Every look suffix, in the order a dialog writes them.
inline constexpr const wchar_t* kSuffixes[] = {kFontSize, kScrollSpeed, kTextOpacity, kFont,
                                               kBold,     kItalic,      kVertical,    kColor};

} // namespace TextLookKeys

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
    /// Writes every look key under `prefix` into `data`, in the order of TextLookKeys::kSuffixes.
    void Write(XElement* data, const wchar_t* prefix) const;
    /// The font to measure the overlay's base size with.
    TextMeasureFont MeasureFont() const;

    bool operator==(const TextLook& other) const;
    bool operator!=(const TextLook& other) const { return !(*this == other); }
};
