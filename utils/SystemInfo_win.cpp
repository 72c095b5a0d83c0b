/*
 * Windows versions of the system helpers. GetFileVersion reads a file's version resource through
 * the Win32 version API. GetOSVersion maps QSysInfo's Windows version enum to a short name.
 * CloseProgress walks a Toolhelp snapshot of the running processes and terminates the matching
 * ones.
 */
#include "SystemInfo.h"

#include "LogManager.h"

#include <QSysInfo>

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

QString GetFileVersion(QString path)
{
    const std::wstring file = path.toStdWString();
    DWORD handle = 0;
    // This first call only sizes the resource block. Zero means either no resource or a failure,
    // and GetLastError tells them apart.
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0) {
        const DWORD err = GetLastError();
        // These two error codes are not logged. Any other failure is written to the log before
        // returning empty text.
        if (err != 1812 && err != 1813)
            Singleton<LogManager>::Instance(true)->ToFile("GetFileVersionInfoSize failed\xa3\xac" "file_name:%s, err:%u",
                path.toLocal8Bit().constData(), unsigned(err));
        return QString();
    }
    // The buffer must outlive every pointer that VerQueryValueW returns, because those pointers
    // point into it.
    std::vector<unsigned char> buffer(size, 0);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, buffer.data())) {
        const DWORD err = GetLastError();
        if (err != 1812 && err != 1813)
            Singleton<LogManager>::Instance(true)->ToFile("GetFileVersionInfo failed\xa3\xac" "file_name:%s, err:%u",
                path.toLocal8Bit().constData(), unsigned(err));
        return QString();
    }
    struct Translation { WORD language; WORD codePage; };
    Translation* translation = nullptr;
    UINT length = 0;
    // The translation table must hold at least one language/code-page pair. Only the first pair is
    // used.
    if (!VerQueryValueW(buffer.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length)
        || !translation || length < sizeof(Translation))
        return QString();
    wchar_t query[64];
    // For language 0x0409 and code page 0x04b0 this builds \StringFileInfo\040904b0\FileVersion.
    swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translation->language, translation->codePage);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(buffer.data(), query, reinterpret_cast<void**>(&value), &length) || !value)
        return QString();
    return QString::fromWCharArray(value);
}

QString GetOSVersion()
{
    QString name;
    switch (QSysInfo::windowsVersion()) {
    case QSysInfo::WV_2003: name = QStringLiteral("2003"); break;
    case QSysInfo::WV_VISTA: name = QStringLiteral("VISTA"); break;
    case QSysInfo::WV_WINDOWS7: name = QStringLiteral("7"); break;
    case QSysInfo::WV_WINDOWS8: name = QStringLiteral("8"); break;
    case QSysInfo::WV_WINDOWS8_1: name = QStringLiteral("8.1"); break;
    case QSysInfo::WV_WINDOWS10: name = QStringLiteral("10"); break;
    // Any version not listed leaves the name empty, so the result is just "windows ".
    default: break;
    }
    return QStringLiteral("windows ") + name;
}

void CloseProgress(QString name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    const std::wstring wanted = name.toStdWString();
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    // Names are compared by exact, case-sensitive wide-string equality with the executable's file
    // name, and this process is skipped.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self || wanted != entry.szExeFile)
            continue;
        // Processes that cannot be opened with the terminate right are skipped without a report.
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (process) {
            TerminateProcess(process, 0);
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
}
