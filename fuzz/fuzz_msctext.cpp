// The speech library's reading of its parameter strings and of the text it is given.
//
// Input: a parameter string (up to the first NUL), then the text bytes. Checks: every parsed key
// is lowercase, trimmed, not empty and holds no separator, and names a key of the string; a whole
// number read back prints as its digits. Text: in UTF-8 it is accepted exactly when simdjson's
// validator (an independent reading of Unicode's rules) calls it valid, and then comes out
// unchanged; in GB18030 and in the session's own encoding whatever is accepted comes out as valid
// UTF-8.
#include "FuzzSupport.h"
#include "MscParams.h"
#include "MscText.h"

#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

bool ValidUtf8(const std::string& s)
{
    return simdjson::validate_utf8(s.data(), s.size());
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Trimmed(const std::string& s)
{
    return s.empty()
           || (!std::isspace(static_cast<unsigned char>(s.front())) && !std::isspace(static_cast<unsigned char>(s.back())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string paramText = input.substr(0, nul);
    const std::string text = nul == std::string::npos ? std::string() : input.substr(nul + 1);

    const auto params = msc::ParseParams(paramText.c_str());
    const std::string lowered = Lower(paramText);
    for (const auto& [key, value] : params) {
        FUZZ_CHECK(!key.empty() && Trimmed(key) && Trimmed(value));
        FUZZ_CHECK(key == Lower(key));
        FUZZ_CHECK(key.find_first_of(",=") == std::string::npos && value.find(',') == std::string::npos);
        FUZZ_CHECK(lowered.find(key) != std::string::npos);
        int number = 0;
        if (msc::IntParam(params, key, 7, &number)) {
            // Accepted: an optional sign and digits only, and the number is what they say.
            FUZZ_CHECK(!value.empty() && value.size() <= 9);
            const size_t digits = value.find_first_not_of("+-") == 1 ? 1 : 0;
            FUZZ_CHECK(value.find_first_not_of("0123456789", digits) == std::string::npos);
            FUZZ_CHECK(std::stol(value) == number);
        }
    }
    int absent = 0;
    // No key holds a comma: an absent key gives the fallback.
    FUZZ_CHECK(params.count("a,b") == 0 && msc::IntParam(params, "a,b", 42, &absent) && absent == 42);

    std::string out;
    const bool valid = ValidUtf8(text);
    for (const char* name : {"utf8", "UTF-8"}) {
        const bool accepted = msc::ToUtf8(name, text.data(), text.size(), &out);
        FUZZ_CHECK(accepted == valid);
        FUZZ_CHECK(!accepted || out == text);
    }
    if (msc::ToUtf8("gb18030", text.data(), text.size(), &out))
        FUZZ_CHECK(ValidUtf8(out));
    const auto encoding = params.find("text_encoding");
    if (encoding != params.end() && msc::KnownEncoding(encoding->second)
        && msc::ToUtf8(encoding->second, text.data(), text.size(), &out))
        FUZZ_CHECK(ValidUtf8(out));
    return 0;
}
