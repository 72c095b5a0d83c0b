// Players' windows on Windows: a Toolhelp process snapshot, the top-level windows from
// EnumWindows with their owners from GetWindowThreadProcessId, titles from GetWindowTextW.
#include "PlayerWindows.h"

#include <QHash>

// clang-format off: tlhelp32.h needs the types of windows.h
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <cstdio>

namespace {

/// Prints the snapshot failure to standard output, in the local 8-bit code page.
void ReportSnapshotFailure()
{
    const QByteArray text = QStringLiteral(" CreateToolhelp32Snapshot调用失败！ \n").toLocal8Bit();
    std::fputs(text.constData(), stdout);
    std::fflush(stdout);
}

/// Calls `visit(pid, exeName)` for every process of a fresh snapshot; false when it failed.
template <class Visit>
bool ForEachProcess(Visit visit)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        ReportSnapshotFailure();
        return false;
    }
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (!visit(quint32(entry.th32ProcessID), QString::fromWCharArray(entry.szExeFile)))
            break;
    }
    CloseHandle(snapshot);
    return true;
}

struct EnumState {
    QHash<quint32, int>* indexOfPid;
    QVector<PlayerProcess>* processes;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param)
{
    auto* state = reinterpret_cast<EnumState*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    const auto it = state->indexOfPid->constFind(quint32(pid));
    if (it != state->indexOfPid->constEnd())
        (*state->processes)[*it].windows << PlayerWindowId(window);
    return TRUE;
}

class WinPlayerWindows final : public PlayerWindows {
public:
    bool FindProcesses(const QStringList& names, QVector<PlayerProcess>* found) override
    {
        found->clear();
        QVector<PlayerProcess> processes;
        QHash<quint32, int> indexOfPid;
        const bool ok = ForEachProcess([&](quint32 pid, const QString& exe) {
            if (names.contains(exe)) {
                indexOfPid.insert(pid, processes.size());
                processes.append(PlayerProcess{pid, exe, {}});
            }
            return true;
        });
        if (!ok)
            return false;
        if (!processes.isEmpty()) {
            EnumState state{&indexOfPid, &processes};
            EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&state));
        }
        *found = processes;
        return true;
    }

    bool IsRunning(const QString& name, quint32) override
    {
        bool running = false;
        ForEachProcess([&](quint32, const QString& exe) {
            running = exe == name;
            return !running;
        });
        return running;
    }

    QString WindowText(PlayerWindowId window, int maxChars) override
    {
        QVector<wchar_t> buffer(maxChars + 1);
        const int length = GetWindowTextW(reinterpret_cast<HWND>(window), buffer.data(), maxChars + 1);
        return length > 0 ? QString::fromWCharArray(buffer.constData(), length) : QString();
    }
};

} // namespace

std::unique_ptr<PlayerWindows> PlayerWindows::Create()
{
    return std::make_unique<WinPlayerWindows>();
}
