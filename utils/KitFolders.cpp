/*
 * Resolves the per-user writable folders and the read-only plug-in folders of the running program.
 * Path joins a Qt standard location (or XDG_STATE_HOME for State) with the application name. Make
 * creates that folder owner-only, and UseStateLog builds on Make to redirect the LogManager
 * singleton. PluginFolder and DataFolder probe fixed layouts relative to the program folder, build
 * tree first, and return the first one that exists.
 */
#include "KitFolders.h"

#include "LogManager.h"
#include "velmar_kit_build.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

namespace {

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

/// `relative` from the program's folder, cleaned.
QString FromProgram(const QString& relative)
{
    return QDir::cleanPath(ProgramFolder() + QLatin1Char('/') + relative);
}

/// An XDG base folder: the variable's `value` when it is an absolute path (XDG's base directory
/// rules ignore any other value), else `fallback` below the home folder.
QString XdgBase(const QString& value, const char* fallback)
{
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback));
}

// Used only for Make's error text; the empty fallback covers a value outside the enum.
const char* FolderName(KitFolders::UserFolder which)
{
    switch (which) {
    case KitFolders::UserFolder::Config:
        return "settings";
    case KitFolders::UserFolder::State:
        return "log";
    case KitFolders::UserFolder::Cache:
        return "cache";
    case KitFolders::UserFolder::Data:
        return "data";
    }
    return "";
}

} // namespace

namespace KitFolders {

QString Path(UserFolder which)
{
    QString base;
    switch (which) {
    case UserFolder::Config:
        base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        break;
    case UserFolder::State:
        // Qt 5 has no name for the state folder (XDG base directories 0.8).
        base = XdgBase(qEnvironmentVariable("XDG_STATE_HOME"), ".local/state");
        break;
    case UserFolder::Cache:
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        break;
    case UserFolder::Data:
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    }
    // cleanPath drops a doubled or trailing slash, so an empty application name leaves just the
    // base folder.
    return QDir::cleanPath(base + QLatin1Char('/') + QCoreApplication::applicationName());
}

QString Make(UserFolder which, QString* error)
{
    const QString folder = Path(which);
    if (QFileInfo(folder).isDir())
        return folder;
    // errno is cleared so that a failure without a system error can be told apart and reported as
    // "a file is in the way".
    errno = 0;
    if (QDir().mkpath(folder)) {
        // What lands here (tokens in logs, the scene) is the user's alone.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder;
    }
    const int code = errno;
    if (error)
        *error = QStringLiteral("cannot create the %1 folder %2: %3")
                     .arg(QLatin1String(FolderName(which)), folder,
                          code ? qt_error_string(code) : QStringLiteral("a file is in the way"));
    return QString();
}

bool UseStateLog(QString* error)
{
    const QString folder = Make(UserFolder::State, error);
    if (folder.isEmpty())
        return false;
    // The new LogManager truncates log.txt as it is built, so each successful call starts an empty
    // log.
    Singleton<LogManager>::Replace(new LogManager(QDir(folder).filePath(QStringLiteral("log.txt"))));
    return true;
}

QString PluginFolder()
{
    for (const QString& candidate :
         {FromProgram(QStringLiteral("plugins")), FromProgram(QStringLiteral(VELMAR_BIN_TO_LIB_DIR "/plugins"))}) {
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    return QString();
}

QString DataFolder()
{
    // A candidate counts only when it has a plugins subfolder, so the program's own folder wins in
    // the build tree.
    for (const QString& candidate : {ProgramFolder(), FromProgram(QStringLiteral(VELMAR_BIN_TO_DATA_DIR))}) {
        if (QFileInfo(candidate + QStringLiteral("/plugins")).isDir())
            return QDir::cleanPath(candidate);
    }
    return QString();
}

} // namespace KitFolders
