#pragma once

#include "LogManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace HostTest {

/// The process log goes to a private folder; the working folder becomes the program folder, where
/// the plug-ins' "./plugins/<name>/" files lie.
inline QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

inline void InitEnvironment()
{
    delete Singleton<LogManager>::m_pInstance;
    Singleton<LogManager>::m_pInstance = new LogManager(Folder().filePath(QStringLiteral("log.txt")));
    QDir::setCurrent(qEnvironmentVariable("VELMAR_BIN_DIR"));
}

inline QString LogText()
{
    QFile file(Folder().filePath(QStringLiteral("log.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline QString PluginDir()
{
    return qEnvironmentVariable("VELMAR_BIN_DIR") + QStringLiteral("/plugins");
}

} // namespace HostTest
