#pragma once

// The keys of a text overlay's look, as the host's text source (OneTextShow) reads them from the
// source's "data": each is the plug-in's prefix ("thankery_", "musictitle_") followed by one of the
// suffixes below. A plug-in's key header declares its prefix (k...Prefix) and may join its own
// constants from it at compile time (Join), so each key still reads as one wide string.

#include <cstddef>

namespace TextLookKeys {

inline constexpr wchar_t kFontSize[] = L"fontsize";       ///< int, pixels
inline constexpr wchar_t kScrollSpeed[] = L"scrollSpeed"; ///< int, pixels per second; 0 stands still
inline constexpr wchar_t kTextOpacity[] = L"textOpacity"; ///< int, percent 0..100
inline constexpr wchar_t kFont[] = L"font";               ///< string, the font family
inline constexpr wchar_t kBold[] = L"bold";               ///< int 0/1
inline constexpr wchar_t kItalic[] = L"italic";           ///< int 0/1
inline constexpr wchar_t kVertical[] = L"vertical";       ///< int 0/1, lines run top to bottom
inline constexpr wchar_t kColor[] = L"color";             ///< hex, QColor::rgb() (alpha included)
/// The item's natural size (floats), measured from the look when the dialog saves; the host sizes a
/// new scene item from the same values written as "cx"/"cy" on the source element itself.
inline constexpr wchar_t kBaseSizeCX[] = L"baseSizeCX";
inline constexpr wchar_t kBaseSizeCY[] = L"baseSizeCY";

/// The look's suffixes, in the order a dialog writes them.
inline constexpr const wchar_t* kLookSuffixes[] = {kFontSize, kScrollSpeed, kTextOpacity, kFont,
                                                   kBold,     kItalic,      kVertical,    kColor};

/// A key joined from a prefix and a suffix; converts to the wide string the host's XElement takes.
template <std::size_t N>
struct WideKey {
    wchar_t text[N];
    constexpr operator const wchar_t*() const { return text; }
};

/// `prefix` followed by `suffix`, e.g. Join(L"thankery_", kBaseSizeCX) is L"thankery_baseSizeCX".
template <std::size_t A, std::size_t B>
constexpr WideKey<A + B - 1> Join(const wchar_t (&prefix)[A], const wchar_t (&suffix)[B])
{
    WideKey<A + B - 1> key{};
    for (std::size_t i = 0; i + 1 < A; ++i)
        key.text[i] = prefix[i];
    for (std::size_t i = 0; i < B; ++i)
        key.text[A - 1 + i] = suffix[i];
    return key;
}

} // namespace TextLookKeys
