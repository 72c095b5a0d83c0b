#pragma once

// Settings keys, file names and fixed texts of the vote plug-in, in one place.

namespace PollmarkKeys {

// In the source's "data" element.
constexpr const wchar_t* kTitle = L"vote_title";
constexpr const wchar_t* kStandFor[4] = {L"vote_stand_for_1", L"vote_stand_for_2", L"vote_stand_for_3",
    L"vote_stand_for_4"};
constexpr const wchar_t* kOpacity = L"opacity"; ///< int percent, default 100; not written by the dialog
constexpr const wchar_t* kBaseSizeCX = L"Vote_baseSizeCX";
constexpr const wchar_t* kBaseSizeCY = L"Vote_baseSizeCY";
// On the source element itself.
constexpr const wchar_t* kCX = L"cx";
constexpr const wchar_t* kCY = L"cy";

constexpr int kDefaultOpacity = 100;

// Images, relative to the host's working folder.
constexpr const wchar_t* kBackImage = L"./plugins/Pollmark/vote_back.png";
constexpr const wchar_t* kTrackImage = L"./plugins/Pollmark/vote_proc_back.png";
constexpr const wchar_t* kBlueBarImage = L"./plugins/Pollmark/vote_proc_light_blue.png";
constexpr const wchar_t* kOrangeBarImage = L"./plugins/Pollmark/vote_proc_light_orange.png";

} // namespace PollmarkKeys
