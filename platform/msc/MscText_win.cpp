// Text conversion through the Windows code pages 936 (GBK) and 54936 (GB18030), via UTF-16. UTF-8
// is checked, not converted, by the same rules as on other systems.
#include "MscText.h"
#include "MscUtf8.h"

#include <windows.h>
#include <cctype>

namespace msc {

namespace {

// Names are compared case-insensitively; "gb2312" is read through code page 936, the same page as
// "gbk". 0 means unknown, and it cannot clash with a real page here.
int CodePage(const std::string& encoding)
{
    std::string e(encoding);
    for (char& c : e)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (e == "gb2312" || e == "gbk")
        return 936;
    if (e == "gb18030")
        return 54936;
    if (e == "utf8" || e == "utf-8")
        return CP_UTF8;
    return 0;
}

} // namespace

bool KnownEncoding(const std::string& encoding)
{
    return CodePage(encoding) != 0;
}

bool ToUtf8(const std::string& encoding, const char* text, size_t length, std::string* utf8)
{
    const int page = CodePage(encoding);
    if (!page)
        return false;
    // Cleared first, so an empty input leaves an empty result.
    utf8->clear();
    if (page == CP_UTF8) {
        if (!IsWellFormedUtf8(text, length))
            return false;
        utf8->assign(text, length);
        return true;
    }
    // Empty input succeeds with empty output, since MultiByteToWideChar fails on a zero length.
    if (length == 0)
        return true;
    // The first call, with no buffer, returns the number of UTF-16 units needed.
    // MB_ERR_INVALID_CHARS makes invalid bytes fail the conversion instead of being replaced.
    const int wide = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text, int(length), nullptr, 0);
    if (wide <= 0)
        return false;
    std::wstring w(size_t(wide), L'\0');
    MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text, int(length), &w[0], wide);
    // The same size-then-fill pattern is used; passing the explicit length `wide` means no
    // terminator is written or counted.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    utf8->assign(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &(*utf8)[0], bytes, nullptr, nullptr);
    return true;
}

} // namespace msc
