// tendwell on Windows: keeps a hidden top-level window of class "OBSWindowClass" (the broadcast
// host's main-window class) titled "simOBSWnd", so that software looking for the host's window finds
// one. Single instance through a named mutex; ends, with 0, when its window is destroyed.
#include "resource.h"

#include <windows.h>

namespace {

constexpr int kMaxLoadString = 100;
const wchar_t kWindowClass[] = L"OBSWindowClass";
const wchar_t kSingleInstanceMutex[] = L"VelmarToolHelperSingleApplicationMutex";

HINSTANCE g_instance = nullptr;

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDM_ABOUT:
            DialogBoxW(g_instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), window, AboutProc);
            return 0;
        case IDM_EXIT:
            DestroyWindow(window);
            return 0;
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps); // nothing to draw; validates the region
        EndPaint(window, &ps);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

ATOM RegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_TENDWELL));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszMenuName = MAKEINTRESOURCEW(IDC_TENDWELL);
    wc.lpszClassName = kWindowClass;
    wc.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_TENDWELL));
    return RegisterClassExW(&wc);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    g_instance = instance;

    wchar_t title[kMaxLoadString] = {};
    wchar_t titleKey[kMaxLoadString] = {}; // string 109; loaded as the program always has, not used
    LoadStringW(instance, IDS_APP_TITLE, title, kMaxLoadString);
    LoadStringW(instance, IDC_TENDWELL, titleKey, kMaxLoadString);

    RegisterWindowClass(instance);
    HWND window = CreateWindowW(kWindowClass, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr,
                                nullptr, instance, nullptr);
    if (!window)
        return 0;
    ShowWindow(window, SW_HIDE);
    UpdateWindow(window);

    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDC_TENDWELL));

    // The mutex stays owned until the process ends; the system releases it then.
    CreateMutexW(nullptr, TRUE, kSingleInstanceMutex);
    const DWORD mutexError = GetLastError();
    if (mutexError == ERROR_ALREADY_EXISTS || mutexError == ERROR_ACCESS_DENIED)
        return 0; // another instance runs; this one's window goes away with the process

    MSG msg = {};
    BOOL got;
    // GetMessage returns -1 on failure (an invalid window handle, never the case here); stop then
    // rather than spin on it.
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return got == 0 ? int(msg.wParam) : 1;
}
