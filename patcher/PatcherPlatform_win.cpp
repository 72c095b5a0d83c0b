#include "PatcherPlatform.h"

#include <QFile>

#include <io.h>
#include <windows.h>

// <windows.h> maps ReplaceFile to ReplaceFileA/W, which would rename our member in this file only;
// the Win32 function is not used here.
#undef ReplaceFile

bool PatcherPlatform::ReplaceFile(const QString& source, const QString& target, QString* error)
{
    if (::MoveFileExW(reinterpret_cast<const wchar_t*>(source.utf16()), reinterpret_cast<const wchar_t*>(target.utf16()),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (error)
        *error = QStringLiteral("MoveFileEx error %1").arg(::GetLastError());
    return false;
}

bool PatcherPlatform::SyncFile(QFile& file)
{
    if (!file.flush())
        return false;
    const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
    return h != INVALID_HANDLE_VALUE && ::FlushFileBuffers(h);
}

bool PatcherPlatform::SyncFolder(const QString&)
{
    return true; // renames are written through (MOVEFILE_WRITE_THROUGH)
}

bool PatcherPlatform::MakeExecutable(const QString&)
{
    return true; // any file can be started; the extension decides how
}

SingleInstanceLock::SingleInstanceLock(const QString& name)
    : name_(name)
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (handle_ != kNoHandle) {
        const HANDLE h = reinterpret_cast<HANDLE>(handle_);
        ::ReleaseMutex(h);
        ::CloseHandle(h);
    }
}

bool SingleInstanceLock::Acquire()
{
    if (handle_ != kNoHandle)
        return true;
    const HANDLE h = ::CreateMutexW(nullptr, TRUE, reinterpret_cast<const wchar_t*>(name_.utf16()));
    const DWORD error = ::GetLastError();
    if (!h)
        return false; // ERROR_ACCESS_DENIED: another user's updater holds it
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        return false;
    }
    handle_ = reinterpret_cast<long long>(h);
    return true;
}
