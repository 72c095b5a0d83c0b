/*
 * POSIX versions of the platform services. Replacement is a rename(), and syncing is an fsync() on
 * the file's descriptor or on a folder opened read-only. Making a file executable adds the owner's
 * execute bit. The single-instance lock is an exclusive, non-blocking flock() on a file in the
 * user's runtime folder; its descriptor stays in handle_ until the destructor closes it.
 */
#include "PatcherPlatform.h"

#include "LogManager.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool PatcherPlatform::ReplaceFile(const QString& source, const QString& target, QString* error)
{
    // rename() replaces the target in one step within one file system; across file systems it
    // fails (EXDEV) and that reason lands in `error`.
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool PatcherPlatform::SyncFile(QFile& file)
{
    // flush() empties Qt's own buffer first, so fsync() sees all written data.
    return file.flush() && ::fsync(file.handle()) == 0;
}

bool PatcherPlatform::SyncFolder(const QString& folder)
{
    // O_DIRECTORY makes the open fail unless the path is a folder; fsync() on it writes the
    // folder's entries.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool PatcherPlatform::MakeExecutable(const QString& path)
{
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return false;
    // The existing mode bits are kept and only the owner's execute bit is added, e.g. 0644 becomes
    // 0744.
    return ::chmod(native.constData(), st.st_mode | S_IXUSR) == 0;
}

SingleInstanceLock::SingleInstanceLock(const QString& name)
    : name_(name)
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (handle_ != kNoHandle)
        ::close(int(handle_)); // closing the descriptor drops the flock
}

bool SingleInstanceLock::Acquire()
{
    // A second call on the same object keeps the descriptor it already holds.
    if (handle_ != kNoHandle)
        return true;
    // The user's runtime folder: private to the user and emptied at log-out. flock() locks belong to
    // the open file and vanish with the process, so a crashed updater never leaves a stale lock.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name_));
    // 0600 lets only this user read or write the lock file; the file is never removed and is
    // reused on later runs.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        Singleton<LogManager>::Instance(true)->ToFile("SingleInstanceLock::Acquire cannot open %s: %s",
                                                      path.constData(), std::strerror(errno));
        return false;
    }
    // LOCK_NB makes flock() fail at once when another process holds the lock instead of waiting
    // for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}
