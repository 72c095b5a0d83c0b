#pragma once

// Settings keys, defaults and fixed texts of the gift-thanks plug-in, in one place; the text look's
// keys (TextLookKeys.h) and defaults (TextLook.h) are shared, under kPrefix.

#include "TextLookKeys.h"

namespace ThankeryKeys {

/// Prefix of the text look's keys (TextLookKeys: "thankery_fontsize", "thankery_color", ...), which
/// the text source (OneTextShow) reads, and of the base size.
inline constexpr wchar_t kPrefix[] = L"thankery_";

// In the source's "data" element.
constexpr const wchar_t* kMaxShowCount = L"thankery_MaxShowCount"; ///< int, lines on screen
constexpr const wchar_t* kShowTime = L"thankery_showtime";         ///< int, ms each line stays active
constexpr const wchar_t* kCurrStyle = L"thankery_curr_style"; ///< the template typed in the dialog, stored only
inline constexpr auto kBaseSizeCX = TextLookKeys::Join(kPrefix, TextLookKeys::kBaseSizeCX); ///< "thankery_baseSizeCX"
inline constexpr auto kBaseSizeCY = TextLookKeys::Join(kPrefix, TextLookKeys::kBaseSizeCY); ///< "thankery_baseSizeCY"
// On the source element itself.
constexpr const wchar_t* kCX = L"cx";
constexpr const wchar_t* kCY = L"cy";

constexpr int kDefaultMaxShowCount = 3;
constexpr int kDefaultShowTime = 10000;

// Placeholders of a thank-you template.
constexpr const wchar_t* kNickname = L"#用户昵称#";
constexpr const wchar_t* kCount = L"#数量#";
constexpr const wchar_t* kGiftName = L"#礼物名称#";

/// The template of a newly created source, and the one after its first settings change.
constexpr const wchar_t* kCreatedTemplate = L"谢谢#用户昵称#送的#数量#个#礼物名称#！";
constexpr const wchar_t* kTemplate = L"谢谢#用户昵称#送的#数量#个#礼物名称#";
constexpr const wchar_t* kIdleText = L"送礼物上电视哟~~";

} // namespace ThankeryKeys
