#pragma once

#include <QString>

class QFile;

// The few services of the updater that differ between systems; one implementation file per system
// (PatcherPlatform_win.cpp, PatcherPlatform_posix.cpp), chosen by CMake.
namespace PatcherPlatform {

/// Moves `source` over `target` in one step, replacing what `target` names (a file or a symbolic
/// link, never what a link points at). False with a reason in `error` when it cannot.
bool ReplaceFile(const QString& source, const QString& target, QString* error);

/// Pushes the open file's data to the disk before it is renamed into place.
bool SyncFile(QFile& file);

/// Pushes a folder's entries (the renames done in it) to the disk.
bool SyncFolder(const QString& folder);

/// Lets the owner start the file; a downloaded installer needs it where files carry a run right.
bool MakeExecutable(const QString& path);

} // namespace PatcherPlatform

/// The system-wide single-instance lock of the updater. It is held from Acquire() until the object
/// is destroyed, and the system drops it when the process dies, so a crash never blocks later runs.
class SingleInstanceLock {
public:
    /// `name` is the lock's system-wide name ("PatherSingleApplicationMutex").
    explicit SingleInstanceLock(const QString& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    /// True when this process now holds the lock; false when another one does (or access is denied).
    bool Acquire();
    bool IsHeld() const { return handle_ != kNoHandle; }

private:
    static constexpr long long kNoHandle = -1;
    QString name_;
    long long handle_ = kNoHandle; ///< mutex HANDLE on Windows, file descriptor elsewhere
};
