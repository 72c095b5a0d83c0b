// tendwell.exe on Windows (run under Wine by the Linux driver). Cases:
//   window           a search for a top-level window of class "OBSWindowClass" finds the helper's
//                    window; it is not visible and its title is "simOBSWnd"
//   resources        strings 103 and 109, menu 109, accelerators 109, icon group 108 (seven sizes,
//                    32-bit) and the about dialog 103 load from the program file
//   second-instance  a second instance exits with 0 while the first runs on
//   quit-command     the command 105 ends the helper with 0, and a new one can start afterwards
//   about-dialog     the command 104 shows the about box; its OK button closes it
#include "wintest.h"

#include <string>
#include <vector>

namespace {

const wchar_t kClass[] = L"OBSWindowClass";
const wchar_t kTitle[] = L"simOBSWnd";
const UINT kAbout = 104;
const UINT kExit = 105;

std::wstring HelperPath()
{
    return wintest::OwnFolder() + L"tendwell.exe";
}

struct Helper {
    PROCESS_INFORMATION pi = {};

    bool Start()
    {
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        std::wstring commandLine = L"\"" + HelperPath() + L"\"";
        if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            std::printf("CreateProcess failed: %lu\n", GetLastError());
            return false;
        }
        return true;
    }

    /// Exit code once it ended within timeoutMs, else STILL_ACTIVE.
    DWORD WaitExit(DWORD timeoutMs = 10000)
    {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }

    bool Running() { return WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }

    ~Helper()
    {
        if (pi.hProcess) {
            if (Running())
                TerminateProcess(pi.hProcess, 99);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

/// The top-level window of class kClass that belongs to `pid` (0: any).
HWND FindHelperWindow(DWORD pid)
{
    for (HWND w = FindWindowExW(nullptr, nullptr, kClass, nullptr); w; w = FindWindowExW(nullptr, w, kClass, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (pid == 0 || owner == pid)
            return w;
    }
    return nullptr;
}

HWND WaitForHelperWindow(const Helper& helper)
{
    HWND found = nullptr;
    wintest::WaitFor([&] { return (found = FindHelperWindow(helper.pi.dwProcessId)) != nullptr; });
    return found;
}

std::wstring WindowText(HWND w)
{
    wchar_t text[256] = {};
    GetWindowTextW(w, text, 256);
    return text;
}

void CaseWindow()
{
    Helper helper;
    CHECK(helper.Start());
    HWND w = WaitForHelperWindow(helper);
    CHECK_MSG(w != nullptr, "no top-level window of class OBSWindowClass");
    if (!w)
        return;
    CHECK(FindWindowW(kClass, nullptr) == w);
    CHECK(FindWindowW(kClass, kTitle) == w);
    CHECK_MSG(WindowText(w) == kTitle, wintest::Utf8(WindowText(w)));
    CHECK(!IsWindowVisible(w));
    CHECK(GetAncestor(w, GA_PARENT) == GetDesktopWindow());
    CHECK(GetWindowLongPtrW(w, GWL_STYLE) & WS_OVERLAPPEDWINDOW);
    CHECK(GetMenu(w) != nullptr);
    // The class redraws on size changes (its icon is not readable from another process under Wine;
    // the resources case loads it).
    CHECK((GetClassLongPtrW(w, GCL_STYLE) & (CS_HREDRAW | CS_VREDRAW)) == (CS_HREDRAW | CS_VREDRAW));
    PostMessageW(w, WM_COMMAND, kExit, 0);
    CHECK(helper.WaitExit() == 0);
}

std::wstring MenuText(HMENU menu, UINT position)
{
    wchar_t text[128] = {};
    GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
    return text;
}

#pragma pack(push, 1)
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

void CaseResources()
{
    HMODULE module = LoadLibraryExW(HelperPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    CHECK_MSG(module != nullptr, "LoadLibraryEx " + std::to_string(GetLastError()));
    if (!module)
        return;

    wchar_t text[100] = {};
    CHECK(LoadStringW(module, 103, text, 100) > 0);
    CHECK_MSG(std::wstring(text) == L"simOBSWnd", wintest::Utf8(text));
    CHECK(LoadStringW(module, 109, text, 100) > 0);
    CHECK_MSG(std::wstring(text) == L"SIMOBSWND", wintest::Utf8(text));

    HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(109));
    CHECK(menu != nullptr);
    if (menu) {
        CHECK(GetMenuItemCount(menu) == 2);
        CHECK_MSG(MenuText(menu, 0) == L"\u6587\u4ef6(&F)", wintest::Utf8(MenuText(menu, 0)));
        CHECK_MSG(MenuText(menu, 1) == L"\u5e2e\u52a9(&H)", wintest::Utf8(MenuText(menu, 1)));
        HMENU file = GetSubMenu(menu, 0), help = GetSubMenu(menu, 1);
        CHECK(file && GetMenuItemCount(file) == 1 && GetMenuItemID(file, 0) == kExit);
        CHECK(help && GetMenuItemCount(help) == 1 && GetMenuItemID(help, 0) == kAbout);
        if (file)
            CHECK_MSG(MenuText(file, 0) == L"\u9000\u51fa(&X)", wintest::Utf8(MenuText(file, 0)));
        if (help)
            CHECK_MSG(MenuText(help, 0) == L"\u5173\u4e8e(&A) ...", wintest::Utf8(MenuText(help, 0)));
        DestroyMenu(menu);
    }

    HACCEL accelerators = LoadAcceleratorsW(module, MAKEINTRESOURCEW(109));
    CHECK(accelerators != nullptr);
    if (accelerators) {
        ACCEL entries[8] = {};
        const int count = CopyAcceleratorTableW(accelerators, entries, 8);
        CHECK(count == 2);
        bool question = false, slash = false;
        for (int i = 0; i < count && i < 8; ++i) {
            CHECK(entries[i].cmd == kAbout);
            CHECK((entries[i].fVirt & (FALT | FVIRTKEY | FCONTROL | FSHIFT)) == FALT);
            question = question || entries[i].key == '?';
            slash = slash || entries[i].key == '/';
        }
        CHECK(question && slash);
        DestroyAcceleratorTable(accelerators);
    }

    // Icon group 108: 256, 128, 64, 48, 32, 24 and 16 pixels, all 32-bit.
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(108), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
    CHECK(group != nullptr);
    if (group) {
        const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
        const WORD count = data ? reinterpret_cast<const WORD*>(data)[2] : 0;
        CHECK(count == 7);
        std::vector<int> sizes;
        const auto* entries = reinterpret_cast<const GroupIconEntry*>(data + 6);
        for (WORD i = 0; i < count; ++i) {
            sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
            CHECK(entries[i].bitCount == 32);
        }
        CHECK((sizes == std::vector<int>{256, 128, 64, 48, 32, 24, 16}));
    }
    for (int size : {16, 32, 48}) {
        HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(108), IMAGE_ICON, size, size, 0));
        CHECK_MSG(icon != nullptr, "icon size " + std::to_string(size));
        if (icon)
            DestroyIcon(icon);
    }

    // About box 103: 170 x 62 dialog units (DLGTEMPLATEEX: cx, cy at offsets 22 and 24).
    HRSRC dialog = FindResourceW(module, MAKEINTRESOURCEW(103), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    CHECK(dialog != nullptr);
    if (dialog) {
        const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, dialog)));
        CHECK(data && reinterpret_cast<const WORD*>(data)[1] == 0xFFFF); // the extended template
        if (data) {
            CHECK(*reinterpret_cast<const short*>(data + 22) == 170);
            CHECK(*reinterpret_cast<const short*>(data + 24) == 62);
        }
        HWND box = CreateDialogParamW(module, MAKEINTRESOURCEW(103), nullptr, NoDialogProc, 0);
        CHECK(box != nullptr);
        if (box) {
            CHECK_MSG(WindowText(box) == L"\u5173\u4e8e simOBSWnd", wintest::Utf8(WindowText(box)));
            HWND ok = GetDlgItem(box, IDOK);
            CHECK(ok != nullptr);
            if (ok) {
                CHECK_MSG(WindowText(ok) == L"\u786e\u5b9a", wintest::Utf8(WindowText(ok)));
                CHECK((GetWindowLongPtrW(ok, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON);
            }
            bool versionLine = false;
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                versionLine = versionLine || WindowText(child) == L"simOBSWnd\uff0c1.0 \u7248";
            CHECK(versionLine);
            DestroyWindow(box);
        }
    }
    FreeLibrary(module);
}

void CaseSecondInstance()
{
    Helper first;
    CHECK(first.Start());
    HWND w = WaitForHelperWindow(first);
    CHECK(w != nullptr);
    Helper second;
    CHECK(second.Start());
    const DWORD code = second.WaitExit();
    CHECK_MSG(code == 0, "second instance: " + std::to_string(code));
    CHECK(first.Running());
    CHECK(FindHelperWindow(0) == w); // the second one's window went with it
    if (w)
        PostMessageW(w, WM_COMMAND, kExit, 0);
    CHECK(first.WaitExit() == 0);
}

void CaseQuitCommand()
{
    for (int round = 0; round < 2; ++round) { // the second round proves the mutex went with the first
        Helper helper;
        CHECK(helper.Start());
        HWND w = WaitForHelperWindow(helper);
        CHECK_MSG(w != nullptr, "round " + std::to_string(round));
        if (!w)
            return;
        CHECK(helper.Running());
        CHECK(PostMessageW(w, WM_COMMAND, kExit, 0));
        const DWORD code = helper.WaitExit();
        CHECK_MSG(code == 0, "exit code " + std::to_string(code));
        CHECK(!IsWindow(w));
    }
}

void CaseAboutDialog()
{
    Helper helper;
    CHECK(helper.Start());
    HWND w = WaitForHelperWindow(helper);
    CHECK(w != nullptr);
    if (!w)
        return;
    CHECK(PostMessageW(w, WM_COMMAND, kAbout, 0));
    HWND box = nullptr;
    CHECK(wintest::WaitFor([&] {
        box = FindWindowW(L"#32770", L"\u5173\u4e8e simOBSWnd");
        return box != nullptr;
    }));
    if (box) {
        CHECK(GetWindow(box, GW_OWNER) == w);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(box, IDOK)));
        CHECK(wintest::WaitFor([&] { return !IsWindow(box); }));
    }
    CHECK(helper.Running());
    PostMessageW(w, WM_COMMAND, kExit, 0);
    CHECK(helper.WaitExit() == 0);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "window")
        CaseWindow();
    else if (which == "resources")
        CaseResources();
    else if (which == "second-instance")
        CaseSecondInstance();
    else if (which == "quit-command")
        CaseQuitCommand();
    else if (which == "about-dialog")
        CaseAboutDialog();
    else {
        std::printf("usage: tendwell_wintest window|resources|second-instance|quit-command|about-dialog\n");
        return 2;
    }
    std::printf("%s: %d failure(s)\n", which.c_str(), wintest::Failures());
    return wintest::Failures();
}
