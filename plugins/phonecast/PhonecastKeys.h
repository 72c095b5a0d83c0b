#pragma once

// Names, settings keys, files and usage-statistics numbers of the phone-mirroring plug-in, in one
// place.

namespace PhonecastKeys {

constexpr const wchar_t* kClassName = L"Phonecast";
/// Display name, and the name of the scene item the source looks up.
constexpr const wchar_t* kDisplayName = L"手机投屏插件";
constexpr const wchar_t* kDescription = L"安卓和苹果的手机，可以用Velmar直播工具的APP，扫码投屏";
/// Shown while no phone casts (may be animated); relative to the host's working folder.
constexpr const wchar_t* kDefaultImage = L"./plugins/Phonecast/default_img.gif";

// Written into the source's "data" element when it is created (integers).
constexpr const wchar_t* kBaseSizeCX = L"Phonecast_baseSizeCX";
constexpr const wchar_t* kBaseSizeCY = L"Phonecast_baseSizeCY";
// The scene item's size on the configuration element (integers, canvas pixels).
constexpr const wchar_t* kCX = L"cx";
constexpr const wchar_t* kCY = L"cy";

/// The flag passed with the extended registration form (LoadPluginEx called with kVelmarHostLoadKey).
constexpr int kExtendedRegistration = 1;

// Usage statistics (DataStatis event numbers).
constexpr int kStatStreaming = 87;       ///< a source started showing a phone's stream
constexpr int kStatAllowedFlag = 6;      ///< the dialog's events count only when this flag is set
constexpr int kStatAndroidTab2 = 35;     ///< "第三方投屏" tab
constexpr int kStatAndroidDownload = 36; ///< Android app download link
constexpr int kStatAndroidRadio = 37;
constexpr int kStatAirPlayStep = 38;     ///< an AirPlay step's link
constexpr int kStatIosTab2 = 39;         ///< "AirPlay连接" tab
constexpr int kStatIosDownload = 40;     ///< iOS app download link
constexpr int kStatAppleRadio = 41;
constexpr int kStatHelp = 42;            ///< the tutorial link on the first page

// Paths of the platform's web site (its host is the kit's "api/base_url" setting).
constexpr const char* kHelpPath = "/help/56.html?p=1";
constexpr const char* kAndroidDownloadPath = "/download/tools/android";
constexpr const char* kIosDownloadPath = "/download/tools/iosScreen";
/// The AirPlay receiver the iOS steps open, relative to the working folder.
constexpr const char* kAirPlayProgram = "AirPlayer.exe";

} // namespace PhonecastKeys
