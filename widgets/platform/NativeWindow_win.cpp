/*
 * Removes the system drop shadow of a widget's native window on Windows.
 */
#include "NativeWindow_p.h"

#include <QWidget>

#include <windows.h>

void VelmarRemoveNativeDropShadow(QWidget* w)
{
    if (!w || !w->internalWinId())
        return;
    HWND hwnd = reinterpret_cast<HWND>(w->internalWinId());
    // CS_DROPSHADOW is a class style, so clearing it affects every window of that class.
    const ULONG_PTR style = GetClassLongPtrW(hwnd, GCL_STYLE);
    if (style & CS_DROPSHADOW)
        SetClassLongPtrW(hwnd, GCL_STYLE, style & ~ULONG_PTR(CS_DROPSHADOW));
}
