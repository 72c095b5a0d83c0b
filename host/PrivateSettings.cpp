/*
 * Redirects user-scope QSettings storage, in both native and INI formats, to a folder readable
 * only by its owner.
 */
#include "PrivateSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

bool UsePrivateSettings(const QString& dir)
{
    const QString path = QDir(dir).absolutePath();
    if (!QDir().mkpath(path))
        return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // QSettings objects that already exist keep their old paths, so this has to run before any is
    // made.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
    return true;
}
