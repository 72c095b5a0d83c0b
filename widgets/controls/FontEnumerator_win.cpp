#include "FontEnumerator_p.h"

#include <windows.h>

// GDI: the full names of the fonts that offer the GB2312 character set.
namespace {
int CALLBACK collect(const LOGFONTW* logfont, const TEXTMETRICW*, DWORD, LPARAM param)
{
    const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(logfont);
    reinterpret_cast<QStringList*>(param)->append(
        QString::fromWCharArray(reinterpret_cast<const wchar_t*>(full->elfFullName)));
    return 1;
}
} // namespace

QStringList VelmarChineseFontNames()
{
    QStringList names;
    LOGFONTW wanted = {};
    wanted.lfCharSet = GB2312_CHARSET;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &wanted, collect, reinterpret_cast<LPARAM>(&names), 0);
    ReleaseDC(nullptr, dc);
    return names;
}
