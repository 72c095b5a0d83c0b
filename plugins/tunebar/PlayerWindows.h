#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

/// A top-level window, as the platform names it (an X window id, a Windows HWND).
using PlayerWindowId = quintptr;

/// A running process whose executable name is one of the names asked for, with its top-level
/// windows in the order the platform enumerates them.
struct PlayerProcess {
    quint32 pid = 0;
    QString name;
    QVector<PlayerWindowId> windows;
};

/// Where players' windows and processes come from: Win32 process snapshots and window
/// enumeration, the X server's client list and /proc, or nothing at all (no display). One per
/// scanner, used on the GUI thread only. Failures are logged by the implementation and answer
/// "nothing found"; none of the calls throws.
class PlayerWindows {
public:
    virtual ~PlayerWindows() = default;

    /// The running processes whose executable name equals one of `names` (case-sensitive), in
    /// process snapshot order, each with its top-level windows. False when the snapshot failed
    /// (then `found` is empty). A process without any top-level window may be left out.
    virtual bool FindProcesses(const QStringList& names, QVector<PlayerProcess>* found) = 0;

    /// Whether any process with the executable name `name` runs. `likelyPid` (the process last
    /// seen with that name, or 0) is checked first so the usual answer costs one look-up.
    virtual bool IsRunning(const QString& name, quint32 likelyPid) = 0;

    /// The window's title, at most `maxChars` characters; empty when it has none or is gone.
    virtual QString WindowText(PlayerWindowId window, int maxChars) = 0;

    /// WindowText of each window, in order. Platforms where each read is a round trip to a server
    /// ask for all of them at once.
    virtual QStringList WindowTexts(const QVector<PlayerWindowId>& windows, int maxChars)
    {
        QStringList texts;
        texts.reserve(windows.size());
        for (PlayerWindowId window : windows)
            texts << WindowText(window, maxChars);
        return texts;
    }

    /// The source of this build's platform (Windows, X11 when a display is reachable, else none).
    static std::unique_ptr<PlayerWindows> Create();
};
