#include "SystemInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

QString GetFileVersion(QString)
{
    return QString(); // no version resources outside Windows
}

QString GetOSVersion()
{
    return QSysInfo::prettyProductName();
}

void CloseProgress(QString name)
{
    if (name.isEmpty())
        return;
    const pid_t self = getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&numeric));
        if (!numeric || pid == self)
            continue;
        QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
        if (exe.isEmpty())
            continue; // not ours to read, or a kernel thread
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        if (QFileInfo(exe).fileName() == name)
            ::kill(pid, SIGKILL); // failures (no right, already gone) are ignored
    }
}
