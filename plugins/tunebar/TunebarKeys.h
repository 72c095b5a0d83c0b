#pragma once

// Settings keys, defaults and fixed texts of the music-title plug-in, in one place; the text look's
// keys (TextLookKeys.h) and defaults (TextLook.h) are shared, under kPrefix.

#include "TextLookKeys.h"

namespace TunebarKeys {

/// Prefix of the text look's keys (TextLookKeys: "musictitle_fontsize", "musictitle_color", ...),
/// which the text object reads from the source's "data" element, and of the base size.
inline constexpr wchar_t kPrefix[] = L"musictitle_";

// In the source's "data" element.
inline constexpr auto kBaseSizeCX = TextLookKeys::Join(kPrefix, TextLookKeys::kBaseSizeCX); ///< "musictitle_baseSizeCX"
inline constexpr auto kBaseSizeCY = TextLookKeys::Join(kPrefix, TextLookKeys::kBaseSizeCY); ///< "musictitle_baseSizeCY"
/// The line shown, kept by the text object (no prefix).
constexpr const wchar_t* kText = L"text";
// On the source element itself.
constexpr const wchar_t* kCX = L"cx";
constexpr const wchar_t* kCY = L"cy";

/// Scan period: a scan runs only when more than this many milliseconds passed since the last one.
constexpr long long kScanIntervalMs = 999;
/// Window texts are read up to this many characters.
constexpr int kMaxTitleChars = 128;

} // namespace TunebarKeys
