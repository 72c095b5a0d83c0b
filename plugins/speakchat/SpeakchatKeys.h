#pragma once

// Settings keys, defaults and fixed texts of the chat reader, in one place.

namespace SpeakchatKeys {

// Ints in the source's "data" element.
constexpr const wchar_t* kSounder = L"tts_sounder";          ///< voice index 0..14
constexpr const wchar_t* kOpen = L"tts_open";                ///< read into the source; nothing acts on it
constexpr const wchar_t* kSpeed = L"tts_speed";              ///< 0..100
constexpr const wchar_t* kReadManager = L"read_manager_msg"; ///< also read senders of permission >= 10
constexpr const wchar_t* kReadSender = L"read_sender_name";  ///< prefix chat with the nickname
// Floats in "data", and "cx"/"cy" on the source element, written before the dialog opens.
constexpr const wchar_t* kBaseSizeCX = L"speakchat_baseSizeCX";
constexpr const wchar_t* kBaseSizeCY = L"speakchat_baseSizeCY";
constexpr const wchar_t* kCX = L"cx";
constexpr const wchar_t* kCY = L"cy";
constexpr float kBaseSize = 100.0f;

constexpr int kDefaultSounder = 0;
constexpr int kDefaultOpen = 1;
constexpr int kDefaultSpeed = 60;
constexpr int kDefaultReadManager = 1;
constexpr int kDefaultReadSender = 1;

/// Chat senders with this permission or more are room managers.
constexpr int kManagerPermission = 10;

} // namespace SpeakchatKeys
