// A few helpers shared by the Windows test programs (plain Win32, no Qt). Each program takes the
// name of one case as its argument, prints "FAIL: ..." lines for what went wrong and exits with the
// number of failures (0 = passed); the Linux driver runs it under Wine, case by case.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace wintest {

inline int& Failures()
{
    static int failures = 0;
    return failures;
}

inline void Fail(const char* file, int line, const std::string& what)
{
    std::printf("FAIL: %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stdout);
    ++Failures();
}

/// UTF-8 text of a wide string, for messages.
inline std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

/// The folder of this program, with a trailing backslash.
inline std::wstring OwnFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

/// Polls `condition` every 10 ms for at most `timeoutMs`; true once it holds.
template <typename Condition>
bool WaitFor(Condition condition, DWORD timeoutMs = 10000)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(10);
    }
}

} // namespace wintest

#define CHECK(cond)                                   \
    do {                                              \
        if (!(cond))                                  \
            wintest::Fail(__FILE__, __LINE__, #cond); \
    } while (0)

#define CHECK_MSG(cond, msg)                                                      \
    do {                                                                          \
        if (!(cond))                                                              \
            wintest::Fail(__FILE__, __LINE__, std::string(#cond) + ": " + (msg)); \
    } while (0)
