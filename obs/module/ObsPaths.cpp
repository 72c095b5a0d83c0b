/*
 * Works out the module's folders on disk. ModuleFolder comes from the loaded library's own
 * address. PluginFolder is an environment override or the first existing folder from a fixed list.
 * DataFolder is the first candidate holding a plugins folder. WorkFolder is OBS's configuration
 * path, created when missing. Each result is a cleaned absolute path, or empty when nothing fits.
 */
#include "ObsPaths.h"

#include "velmar_kit_build.h"

#include <obs-module.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace {

/// A path OBS allocated, as a QString; frees it.
QString Take(char* path)
{
    // A null path gives an empty string; bfree is called either way, so callers never free it
    // themselves.
    const QString out = path ? QString::fromUtf8(path) : QString();
    bfree(path);
    return out;
}

} // namespace

namespace ObsPaths {

QString ModuleFolder()
{
    Dl_info self{};
    // dladdr on a function of this module names the shared object holding it, so the answer is the
    // module's library rather than OBS's executable.
    if (!dladdr(reinterpret_cast<void*>(&ModuleFolder), &self) || !self.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath();
}

QString PluginFolder(QStringList* tried)
{
    QStringList candidates;
    const QByteArray fromEnvironment = qgetenv("VELMAR_OBS_PLUGINS");
    if (!fromEnvironment.isEmpty()) {
        // Given on purpose: no fallback that would hide a wrong value.
        candidates << QFile::decodeName(fromEnvironment);
    } else {
        const QString data = Take(obs_module_file("plugins"));
        if (!data.isEmpty())
            candidates << data;
        const QString here = ModuleFolder();
        if (!here.isEmpty())
            candidates << QDir(here).filePath(QStringLiteral(VELMAR_OBS_MODULE_TO_LIB_DIR "/plugins"))
                       << QDir(here).filePath(QStringLiteral("plugins"))
                       << QDir(here).filePath(QStringLiteral("../plugins"));
    }
    for (const QString& candidate : candidates) {
        // A relative candidate resolves against the process's working folder.
        const QString clean = QDir::cleanPath(QDir(candidate).absolutePath());
        if (tried)
            *tried << clean;
        // The first existing folder wins; `tried` lists every candidate up to and including it.
        if (QFileInfo(clean).isDir())
            return clean;
    }
    return QString();
}

QString DataFolder(const QString& pluginFolder)
{
    QStringList candidates;
    const QString here = ModuleFolder();
    if (!here.isEmpty())
        candidates << QDir(here).filePath(QStringLiteral(VELMAR_OBS_MODULE_TO_DATA_DIR));
    candidates << QDir(pluginFolder).filePath(QStringLiteral(".."));
    for (const QString& candidate : candidates) {
        const QString clean = QDir::cleanPath(QDir(candidate).absolutePath());
        // With pluginFolder "/x/bin/plugins", the second candidate is "/x/bin", which qualifies
        // because "/x/bin/plugins" exists.
        if (QFileInfo(clean + QStringLiteral("/plugins")).isDir())
            return clean;
    }
    // The parent is returned even when no candidate held a plugins folder.
    return QDir::cleanPath(QDir(pluginFolder).filePath(QStringLiteral("..")));
}

QString WorkFolder()
{
    const QString folder = Take(obs_module_config_path(""));
    // mkpath also succeeds when the folder already exists.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    return QDir::cleanPath(folder);
}

} // namespace ObsPaths
