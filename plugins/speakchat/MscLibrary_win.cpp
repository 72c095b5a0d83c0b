/*
 * Loads the speech library on Windows with LoadLibraryW and takes the six calls by ordinal. Any
 * failure leaves the handle and every pointer null, with the reason in error_.
 */
#include "MscLibrary.h"

#include <windows.h>

MscLibrary::~MscLibrary()
{
    Unload();
}

void MscLibrary::Unload()
{
    // Unload also runs from Load and the destructor, so an empty handle must pass through.
    if (handle_)
        FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
    Login = nullptr;
    Logout = nullptr;
    SessionBegin = nullptr;
    SessionEnd = nullptr;
    TextPut = nullptr;
    AudioGet = nullptr;
}

bool MscLibrary::Load(const QString& name)
{
    Unload();
    // Either slash marks a path; a bare "msc" becomes "msc.dll" and is found by the system's DLL
    // search.
    const bool isPath = name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
    const QString file =
        isPath || name.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".dll");
    HMODULE module = LoadLibraryW(reinterpret_cast<LPCWSTR>(file.utf16()));
    if (!module) {
        // GetLastError is read right after the failed load, so the code is that of LoadLibraryW.
        error_ = QStringLiteral("%1 could not be loaded (error %2)").arg(file).arg(GetLastError());
        return false;
    }
    // The library's calls are taken by ordinal, as its import table defines them.
    const auto resolve = [module](int ordinal) {
        return reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
    };
    Login = reinterpret_cast<LoginFn>(resolve(1));
    Logout = reinterpret_cast<LogoutFn>(resolve(2));
    SessionBegin = reinterpret_cast<SessionBeginFn>(resolve(30));
    SessionEnd = reinterpret_cast<SessionEndFn>(resolve(31));
    TextPut = reinterpret_cast<TextPutFn>(resolve(32));
    AudioGet = reinterpret_cast<AudioGetFn>(resolve(33));
    // Stored before the check so that Unload frees the module when an ordinal is missing.
    handle_ = module;
    if (!Login || !Logout || !SessionBegin || !SessionEnd || !TextPut || !AudioGet) {
        Unload();
        error_ = QStringLiteral("%1 lacks one of the speech calls").arg(file);
        return false;
    }
    error_.clear();
    return true;
}
