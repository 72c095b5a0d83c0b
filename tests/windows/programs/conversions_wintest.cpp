// utils/Conversions_win.cpp on Windows (run under Wine by the Linux driver, with a Chinese locale so
// that the ANSI code page is GBK, 936): the Win32 code-page conversions and their exceptions. The
// file needs no Qt, so it is compiled here from the library's own source. Case: "gbk".
#include "Conversions.h"
#include "wintest.h"

#include <stdexcept>

namespace {

const std::string kGbk =
    "\xc4\xe3\xba\xc3\xa3\xac"
    "abc"; // 你好，abc in GBK
const std::string kUtf8 =
    "\xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c"
    "abc"; // the same in UTF-8
const std::wstring kWide =
    L"\u4f60\u597d\uff0c"
    L"abc";

template <typename Call>
std::string ThrownText(Call call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

void CaseGbk()
{
    CHECK(GetACP() == 936);
    CHECK(Acsii2Unicode(kGbk) == kWide);
    CHECK(Unicode2Acsii(kWide) == kGbk);
    CHECK(Utf82Unicode(kUtf8) == kWide);
    CHECK(Unicode2Utf8(kWide) == kUtf8);
    CHECK(Ascii2Utf8(kGbk) == kUtf8);
    CHECK(Utf82Ascii(kUtf8) == kGbk);
    CHECK(Acsii2Unicode(std::string()).empty());
    CHECK(Unicode2Utf8(std::wstring()).empty());

    std::string text = ThrownText([] {
        Utf82Unicode(
            "ab\xff"
            "cd");
    });
    CHECK_MSG(text == "Invalid UTF-8 sequence.", text);
    text = ThrownText([] { Utf82Ascii("\xc3"); });
    CHECK_MSG(text == "Invalid UTF-8 sequence.", text);
    // A lone surrogate has no UTF-8 form; this conversion always reports the generic text.
    text = ThrownText([] { Unicode2Utf8(std::wstring(1, wchar_t(0xD800))); });
    CHECK_MSG(text == "Error in conversion.", text);
    // A GBK lead byte without its trail byte.
    text = ThrownText([] { Acsii2Unicode("a\x81"); });
    CHECK_MSG(text == "Invalid UTF-8 sequence.", text);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "gbk") {
        CaseGbk();
    } else {
        std::printf("usage: conversions_wintest gbk\n");
        return 2;
    }
    std::printf("%s: %d failure(s)\n", which.c_str(), wintest::Failures());
    return wintest::Failures();
}
