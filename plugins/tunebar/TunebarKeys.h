#pragma once

// Settings keys, defaults and fixed texts of the music-title plug-in, in one place.

namespace TunebarKeys {

/// Prefix of every look key the text object reads from the source's "data" element.
constexpr const wchar_t* kPrefix = L"musictitle_";

// In the source's "data" element (prefix included).
constexpr const wchar_t* kFontSize = L"musictitle_fontsize";
constexpr const wchar_t* kScrollSpeed = L"musictitle_scrollSpeed";
constexpr const wchar_t* kTextOpacity = L"musictitle_textOpacity";
constexpr const wchar_t* kFont = L"musictitle_font";
constexpr const wchar_t* kBold = L"musictitle_bold";
constexpr const wchar_t* kItalic = L"musictitle_italic";
constexpr const wchar_t* kVertical = L"musictitle_vertical";
constexpr const wchar_t* kColor = L"musictitle_color";
constexpr const wchar_t* kBaseSizeCX = L"musictitle_baseSizeCX";
constexpr const wchar_t* kBaseSizeCY = L"musictitle_baseSizeCY";
/// The line shown, kept by the text object (no prefix).
constexpr const wchar_t* kText = L"text";
// On the source element itself.
constexpr const wchar_t* kCX = L"cx";
constexpr const wchar_t* kCY = L"cy";

constexpr int kDefaultFontSize = 36;
constexpr int kMinFontSize = 12;
constexpr int kMaxFontSize = 72;
constexpr int kDefaultScrollSpeed = 0;
constexpr int kDefaultTextOpacity = 100;
constexpr const wchar_t* kDefaultFont = L"微软雅黑";
constexpr unsigned kDefaultColor = 0xDEDE00;

/// Scan period: a scan runs only when more than this many milliseconds passed since the last one.
constexpr long long kScanIntervalMs = 999;
/// Window texts are read up to this many characters.
constexpr int kMaxTitleChars = 128;

} // namespace TunebarKeys
