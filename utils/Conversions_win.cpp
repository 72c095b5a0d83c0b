// Encoding conversions through the Win32 code-page API.
#include "Conversions.h"

#include <windows.h>

#include <stdexcept>

namespace {

// A length of -1 makes the count include the terminating null, and the input stops at its first
// embedded null byte.
std::wstring toWide(UINT codePage, const std::string& text)
{
    const int needed = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    if (needed == 0) {
        // MB_ERR_INVALID_CHARS turns undecodable bytes into this error, and every other failure
        // gets the generic message.
        if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
            throw std::runtime_error("Invalid UTF-8 sequence.");
        throw std::runtime_error("Error in conversion.");
    }
    std::wstring out(size_t(needed), L'\0');
    const int written = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.c_str(), -1, &out[0], needed);
    if (written != needed)
        throw std::runtime_error("Length Error!");
    // Drops the terminator counted by the -1 length: "abc" gives needed 4 and a result of length
    // 3.
    out.resize(size_t(needed - 1));
    return out;
}

std::string fromWide(UINT codePage, const std::wstring& text, bool alwaysGeneric)
{
    // For the ANSI page, flags of 0 let unmappable characters become the default character rather
    // than failing; only UTF-8 gets strict checking.
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
    const int needed = WideCharToMultiByte(codePage, flags, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed == 0) {
        // With alwaysGeneric, a UTF-8 encoding failure such as a lone surrogate reports "Error in
        // conversion.", which matches the POSIX encode.
        if (!alwaysGeneric && GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
            throw std::runtime_error("Invalid UTF-8 sequence.");
        throw std::runtime_error("Error in conversion.");
    }
    std::string out(size_t(needed), '\0');
    const int written = WideCharToMultiByte(codePage, flags, text.c_str(), -1, &out[0], needed, nullptr, nullptr);
    if (written != needed)
        throw std::runtime_error("Length Error!");
    out.resize(size_t(needed - 1));
    return out;
}

} // namespace

std::wstring Acsii2Unicode(const std::string& text) { return toWide(CP_ACP, text); }
std::string Unicode2Acsii(const std::wstring& text) { return fromWide(CP_ACP, text, false); }
std::wstring Utf82Unicode(const std::string& text) { return toWide(CP_UTF8, text); }
std::string Unicode2Utf8(const std::wstring& text) { return fromWide(CP_UTF8, text, true); }
