/*
 * Implements the wide-string helpers and String, treating every null C string as an empty one so
 * callers need no null checks of their own.
 */
#include "ObsString.h"

#include <cwchar>

UINT slen(CTSTR text)
{
    return text ? UINT(std::wcslen(text)) : 0u;
}

int scmp(CTSTR a, CTSTR b)
{
    return std::wcscmp(a ? a : L"", b ? b : L"");
}

int scmpi(CTSTR a, CTSTR b)
{
    // Both sides go through QString so the case folding is Unicode-aware instead of a comparison
    // of raw wchar_t values.
    const QString left = FromWide(a);
    const QString right = FromWide(b);
    return QString::compare(left, right, Qt::CaseInsensitive);
}

TSTR scpy_n(TSTR dst, CTSTR src, UINT count)
{
    if (!dst)
        return dst;
    UINT i = 0;
    if (src) {
        for (; i < count && src[i]; ++i)
            dst[i] = src[i];
    }
    // The terminator lands at i, so dst needs count + 1 slots; a null or shorter src stops early,
    // e.g. src "ab" with count 5 writes 'a', 'b', 0.
    dst[i] = 0;
    return dst;
}

String::String(CTSTR text)
    : text_(text ? text : L"")
{
}

String::String(const std::wstring& text)
    : text_(text)
{
}

String::String(const QString& text)
    : text_(text.toStdWString())
{
}

String& String::operator=(CTSTR text)
{
    text_ = text ? text : L"";
    return *this;
}

String& String::operator+=(const String& other)
{
    text_ += other.text_;
    return *this;
}

String& String::operator+=(CTSTR other)
{
    if (other)
        text_ += other;
    return *this;
}

String String::operator+(const String& other) const
{
    String out(*this);
    out += other;
    return out;
}

String& String::operator<<(int value)
{
    text_ += std::to_wstring(value);
    return *this;
}

String& String::FindReplace(CTSTR find, CTSTR replace)
{
    const std::wstring what = find ? find : L"";
    const std::wstring with = replace ? replace : L"";
    // An empty pattern would match at every position without advancing, so it changes nothing.
    if (what.empty())
        return *this;
    std::wstring::size_type at = 0;
    while ((at = text_.find(what, at)) != std::wstring::npos) {
        text_.replace(at, what.size(), with);
        // Skipping past the inserted text keeps a replacement that contains the pattern from being
        // rescanned; e.g. "a" to "aa" on "a" gives "aa" and ends.
        at += with.size();
    }
    return *this;
}
