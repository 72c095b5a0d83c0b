#pragma once

// Settings keys, defaults and fixed texts of the gift-thanks plug-in, in one place.

namespace ThankeryKeys {

/// Prefix of every key the text source (OneTextShow) reads.
constexpr const wchar_t* kPrefix = L"thankery_";

// In the source's "data" element.
constexpr const wchar_t* kMaxShowCount = L"thankery_MaxShowCount"; ///< int, lines on screen
constexpr const wchar_t* kShowTime = L"thankery_showtime";         ///< int, ms each line stays active
constexpr const wchar_t* kFontSize = L"thankery_fontsize";
constexpr const wchar_t* kScrollSpeed = L"thankery_scrollSpeed";
constexpr const wchar_t* kTextOpacity = L"thankery_textOpacity";
constexpr const wchar_t* kFont = L"thankery_font";
constexpr const wchar_t* kBold = L"thankery_bold";
constexpr const wchar_t* kItalic = L"thankery_italic";
constexpr const wchar_t* kVertical = L"thankery_vertical";
constexpr const wchar_t* kColor = L"thankery_color";
constexpr const wchar_t* kCurrStyle = L"thankery_curr_style"; ///< the template typed in the dialog, stored only
constexpr const wchar_t* kBaseSizeCX = L"thankery_baseSizeCX";
constexpr const wchar_t* kBaseSizeCY = L"thankery_baseSizeCY";
// On the source element itself.
constexpr const wchar_t* kCX = L"cx";
constexpr const wchar_t* kCY = L"cy";

constexpr int kDefaultMaxShowCount = 3;
constexpr int kDefaultShowTime = 10000;
constexpr int kDefaultFontSize = 36;
constexpr int kDefaultScrollSpeed = 0;
constexpr int kDefaultTextOpacity = 100;
constexpr const wchar_t* kDefaultFont = L"微软雅黑";
constexpr unsigned kDefaultColor = 0xDEDE00;

// Placeholders of a thank-you template.
constexpr const wchar_t* kNickname = L"#用户昵称#";
constexpr const wchar_t* kCount = L"#数量#";
constexpr const wchar_t* kGiftName = L"#礼物名称#";

/// The template of a newly created source, and the one after its first settings change.
constexpr const wchar_t* kCreatedTemplate = L"谢谢#用户昵称#送的#数量#个#礼物名称#！";
constexpr const wchar_t* kTemplate = L"谢谢#用户昵称#送的#数量#个#礼物名称#";
constexpr const wchar_t* kIdleText = L"送礼物上电视哟~~";

} // namespace ThankeryKeys
