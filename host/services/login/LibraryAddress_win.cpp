/*
 * Finds the module holding an address, leaving its reference count alone, and returns its path, or
 * empty when either call fails.
 */
#include "LibraryAddress.h"

#include <windows.h>

QString LibraryFileOf(const void* address)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return QString();
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(module, path, DWORD(sizeof path / sizeof path[0]));
    // A full buffer means a truncated path.
    if (n == 0 || n >= sizeof path / sizeof path[0])
        return QString();
    return QString::fromWCharArray(path, int(n));
}
