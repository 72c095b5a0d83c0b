/*
 * Resolves relative plug-in paths against two process-wide folders that the host sets.
 */
#include "HostPaths.h"

#include <QDir>

namespace {

QString g_data_folder;
QString g_work_folder;

QString Resolve(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    // cleanPath folds away "./" parts: with data folder /kit, "./plugins/a.png" becomes
    // /kit/plugins/a.png.
    return QDir::cleanPath(QDir(folder).filePath(path));
}

} // namespace

namespace HostPaths {

void SetDataFolder(const QString& folder)
{
    g_data_folder = folder;
}

void SetWorkFolder(const QString& folder)
{
    g_work_folder = folder;
}

QString Data(const QString& path)
{
    return Resolve(g_data_folder, path);
}

QString Data(CTSTR path)
{
    return Data(FromWide(path));
}

QString Work(const QString& path)
{
    return Resolve(g_work_folder, path);
}

} // namespace HostPaths
