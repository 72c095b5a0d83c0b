#include "SettingsFolder.h"

#include <QDir>
#include <QFile>
#include <QSettings>

bool UseSettingsFolder(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return false;
    // Settings may hold tokens: only the owner reads them.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
    return true;
}
