#pragma once

#include <map>
#include <string>

namespace msc {

/// "key = value, key = value" as the library's calls take them: keys lowercased, both sides
/// trimmed; an entry without "=" or with an empty key is ignored, a repeated key keeps the last value.
std::map<std::string, std::string> ParseParams(const char* text);

/// The integer value of `key`, `fallback` when absent; false when present but not a whole number.
bool IntParam(const std::map<std::string, std::string>& params, const std::string& key, int fallback, int* value);

} // namespace msc
