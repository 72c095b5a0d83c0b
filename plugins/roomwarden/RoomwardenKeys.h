#pragma once

// Settings keys, defaults and fixed texts of the room-manager plug-in, in one place.

namespace RoomwardenKeys {

// In the source's "data" element.
constexpr const wchar_t* kBlockOpen = L"block_open";               ///< int 0/1
constexpr const wchar_t* kBlockText = L"block_text";               ///< keywords separated by ";"
constexpr const wchar_t* kAutoSpeakOpen = L"auto_speak_open";      ///< int 0/1
constexpr const wchar_t* kAutoSpeakText = L"auto_speak_text";
constexpr const wchar_t* kAutoSpeakTime = L"auto_speak_time";      ///< int seconds
constexpr const wchar_t* kAutoWelcomeOpen = L"auto_welcome_open";  ///< int 0/1
constexpr const wchar_t* kAutoWelcomeText = L"auto_welcome_text";  ///< "#观众#" stands for the viewer

constexpr int kDefaultAutoSpeakTime = 30;
constexpr const wchar_t* kDefaultWelcomeText = L"欢迎 #观众# 进入直播间！";
constexpr const wchar_t* kViewerPlaceholder = L"#观众#";

/// The intervals the dialog offers, in seconds.
constexpr int kSpeakIntervals[5] = {30, 60, 90, 120, 150};

/// Senders with this permission or more (room staff) are never blocked.
constexpr int kStaffPermission = 10;
constexpr const char kAutoBlockReason[] = "PC主播工具房管插件自动禁言";
constexpr const char kManualUnblockReason[] = "PC主播工具房管插件手动解封";

} // namespace RoomwardenKeys
