/*
 * Splits comma-separated "key=value" text into a map, and reads one integer value from it with
 * range and format checks.
 */
#include "MscParams.h"

#include <cctype>
#include <cstdlib>

namespace msc {

namespace {

// Casting to unsigned char keeps std::isspace defined for bytes above 0x7F.
std::string Trim(const std::string& s)
{
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1])))
        --end;
    return s.substr(begin, end - begin);
}

} // namespace

std::map<std::string, std::string> ParseParams(const char* text)
{
    std::map<std::string, std::string> params;
    if (!text)
        return params;
    const std::string all(text);
    size_t start = 0;
    // The "<=" lets the text after the last comma, or an empty text, be parsed as one entry. For
    // "a=1,b=2", the entries are "a=1" and "b=2"; start then becomes 8, which ends the loop.
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos)
            comma = all.size();
        const std::string entry = all.substr(start, comma - start);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) {
            std::string key = Trim(entry.substr(0, eq));
            for (char& c : key)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (!key.empty())
                params[key] = Trim(entry.substr(eq + 1));
        }
        start = comma + 1;
    }
    return params;
}

bool IntParam(const std::map<std::string, std::string>& params, const std::string& key, int fallback, int* value)
{
    const auto found = params.find(key);
    if (found == params.end()) {
        *value = fallback;
        return true;
    }
    const std::string& text = found->second;
    // At most 9 characters means any accepted number, up to 999999999, fits in an int; an empty
    // value is rejected.
    if (text.empty() || text.size() > 9)
        return false;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // Trailing characters such as in "12abc" make the whole value invalid.
    if (!end || *end != '\0')
        return false;
    *value = int(parsed);
    return true;
}

} // namespace msc
