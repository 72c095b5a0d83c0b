/*
 * Platform-independent helpers for IPv4 text and for emptying a directory.
 */
#include "SystemInfo.h"

#include <QDir>

QString ConvertToIPString(int address)
{
    const quint32 a = static_cast<quint32>(address);
    // Example: 0xC0A80001 gives 192.168.0.1.
    return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xff).arg((a >> 8) & 0xff).arg(a & 0xff);
}

bool ClearDir(QString path)
{
    QDir dir(path);
    dir.removeRecursively();
    QDir().mkpath(path);
    // The results of removal and creation are not checked.
    return true;
}
