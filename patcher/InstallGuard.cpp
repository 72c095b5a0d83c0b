#include "InstallGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

namespace {

/// The root whose dpkg database describes `path` (canonical, absolute): the nearest ancestor
/// holding var/lib/dpkg/status. Empty when none does.
QString DpkgRoot(const QString& path)
{
    QDir dir = QFileInfo(path).dir();
    for (int depth = 0; depth < 256; ++depth) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("var/lib/dpkg/status"))))
            return dir.absolutePath();
        if (dir.isRoot() || !dir.cdUp())
            break;
    }
    return QString();
}

/// The nearest folder of `path` that exists (the folders the update would create do not yet).
QString ExistingFolder(const QString& path)
{
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder;
}

/// `path` as a dpkg-query search pattern that matches only itself: an absolute pattern is matched
/// whole, with the shell's wildcards and the backslash escaped.
QString ExactPattern(const QString& path)
{
    QString pattern;
    for (const QChar c : path) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char(']')
            || c == QLatin1Char('\\'))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern;
}

} // namespace

namespace InstallGuard {

QStringList OwningPackages(const QStringList& files)
{
    // Grouped by database, so each root is asked once with all of its files.
    QMap<QString, QStringList> byRoot;
    for (const QString& file : files) {
        // Files only: a folder such as /usr/bin belongs to many packages and to none of them alone.
        const QString canonical = QFileInfo(file).canonicalFilePath();
        if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
            continue;
        const QString root = DpkgRoot(canonical);
        if (root.isEmpty())
            continue;
        const QString inRoot = root == QLatin1String("/") ? canonical : canonical.mid(root.size());
        byRoot[root] << ExactPattern(inRoot);
    }
    QStringList owners;
    for (auto it = byRoot.cbegin(); it != byRoot.cend(); ++it) {
        QProcess query;
        query.setProcessChannelMode(QProcess::SeparateChannels);
        // dpkg-query names the owner of each path it knows ("velmar: /usr/bin/velmar_host") and says
        // nothing but a complaint on its error stream about the others.
        query.start(QStringLiteral("dpkg-query"),
                    QStringList{QStringLiteral("--admindir=") + it.key() + QStringLiteral("/var/lib/dpkg"),
                                QStringLiteral("--search"), QStringLiteral("--")}
                        + it.value());
        if (!query.waitForStarted(10000))
            continue; // no dpkg: no package manager to leave the copy to
        query.closeWriteChannel();
        if (!query.waitForFinished(30000)) {
            query.kill();
            query.waitForFinished(5000);
            continue;
        }
        const QStringList lines = QString::fromLocal8Bit(query.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            // "diversion by" lines name no owner; every other non-empty line does.
            if (!line.trimmed().isEmpty() && line.contains(QLatin1String(": ")) && !line.startsWith(QLatin1String("diversion ")))
                owners << line.trimmed();
        }
    }
    return owners;
}

QString Refusal(const QString& local_path, const QStringList& names)
{
    QStringList targets;
    for (const QString& name : names)
        targets << local_path + name;
    const QStringList owners = OwningPackages(targets);
    if (!owners.isEmpty()) {
        const QString package = owners.first().section(QLatin1Char(':'), 0, 0);
        return QStringLiteral("这个安装由系统的软件包管理器管理（软件包 %1），请用它更新，例如：sudo apt upgrade")
            .arg(package);
    }
    for (const QString& target : targets) {
        const QString folder = ExistingFolder(target);
        if (!QFileInfo(folder).isWritable())
            return QStringLiteral("无法写入安装目录 %1，请用有写入权限的用户更新").arg(folder);
    }
    return QString();
}

} // namespace InstallGuard
