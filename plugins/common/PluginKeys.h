#pragma once

// Keys a plug-in keeps in its source's settings that are spelt the same in every plug-in but for a
// prefix of its own ("thankery_", "musictitle_", "speakchat_"): the full key is the prefix followed
// by the suffix, joined at compile time so that the plug-ins' key headers still hold each key as a
// constant that reads like a plain wide string.

#include <cstddef>

namespace PluginKeys {

/// A key joined from a prefix and a suffix; converts to the wide string the host's XElement takes.
template <std::size_t N>
struct WideKey {
    wchar_t text[N];
    constexpr operator const wchar_t*() const { return text; }
};

/// `prefix` followed by `suffix`, e.g. Join(L"speakchat_", kBaseSizeCX) is L"speakchat_baseSizeCX".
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

// The item's natural size (floats in "data", after the plug-in's prefix); the host sizes a new scene
// item from the same values written as "cx"/"cy" (no prefix) on the source element itself.
inline constexpr wchar_t kBaseSizeCX[] = L"baseSizeCX";
inline constexpr wchar_t kBaseSizeCY[] = L"baseSizeCY";
inline constexpr wchar_t kCX[] = L"cx";
inline constexpr wchar_t kCY[] = L"cy";

} // namespace PluginKeys
