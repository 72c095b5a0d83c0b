/*
 * Runs external programs with a chosen environment, folder and time limit, and collects their exit
 * code and both output streams. On top of that it provides an environment reduced to a streamer's
 * session, snapshots of file trees for before-and-after comparison, runs under unshare in a user
 * and mount namespace, and a scan for ELF files. Every run returns a Result whose code stays -1
 * when the program did not start, was killed, or did not exit normally.
 */
#include "PackageRig.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace PackageRig {

QString Result::Describe() const
{
    // Only the last 6000 bytes of each stream are shown, which keeps failure messages short.
    return QStringLiteral("%1 ended with %2\n--- stdout:\n%3\n--- stderr:\n%4")
        .arg(command)
        .arg(code)
        .arg(QString::fromLocal8Bit(out.right(6000)), QString::fromLocal8Bit(err.right(6000)));
}

Result Run(const QString& program, const QStringList& args, const QProcessEnvironment& environment,
           const QString& folder, int timeoutMs)
{
    Result result;
    result.command = program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, args);
    // If the program has not started within 10 s, code stays -1 and err holds Qt's reason.
    if (!process.waitForStarted(10000)) {
        result.err = process.errorString().toLocal8Bit();
        return result;
    }
    // Closing stdin means a program that reads input sees end of file instead of waiting out the
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        // After the timeout the process is killed and given 5 s to end. The output so far is kept,
        // code stays -1, and err notes the limit in milliseconds.
        process.kill();
        process.waitForFinished(5000);
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError() + "\n(killed after " + QByteArray::number(timeoutMs) + " ms)";
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // A crash also gives -1, since the exit code means something only after a normal exit.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

Result Run(const QString& program, const QStringList& args, int timeoutMs)
{
    return Run(program, args, QProcessEnvironment::systemEnvironment(), QString(), timeoutMs);
}

QProcessEnvironment StreamerEnvironment(const QString& home, const QString& runtime)
{
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // The runtime folder is made owner-only, which is what XDG_RUNTIME_DIR requires.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "DISPLAY",
                             "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "OBS_PLUGINS_PATH", "OBS_PLUGINS_DATA_PATH",
                             "VELMAR_OBS_PLUGINS", "VELMAR_BIN_DIR", "VELMAR_SOURCE_DIR", "PULSE_SERVER",
                             "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QLatin1String(name));
    // HOME and XDG_RUNTIME_DIR are inserted after the removals, so they always point at the given
    // folders.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

QMap<QString, QString> Tree(const QString& root)
{
    QMap<QString, QString> tree;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString name = base.relativeFilePath(info.filePath());
        // Folders get a trailing '/' but links to folders do not; Files relies on that slash to
        // leave folders out.
        if (info.isDir() && !info.isSymLink())
            name += QLatin1Char('/');
        // Each entry's value joins its size with its modification time in milliseconds, so a
        // rewrite of the same size still changes the map whenever the time moves.
        tree.insert(name, QStringLiteral("%1 %2").arg(info.size()).arg(
                              info.lastModified().toMSecsSinceEpoch()));
    }
    return tree;
}

QStringList Files(const QString& root)
{
    QStringList files;
    // QMap keys come out sorted, so the returned list is sorted too.
    for (const QString& name : Tree(root).keys()) {
        if (!name.endsWith(QLatin1Char('/')))
            files << name;
    }
    return files;
}

bool NamespacesWork()
{
    // The namespace probe runs once per process, and the static keeps its answer for every later
    // call.
    static const bool works = Run(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("true")}, 30000).code == 0;
    return works;
}

Result RunInNamespace(const QString& script, const QStringList& args, const QProcessEnvironment& environment,
                      const QString& folder, int timeoutMs)
{
    // The trailing "sh" becomes the script's $0, so the caller's args start at $1.
    return Run(QStringLiteral("unshare"),
               QStringList{QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                           QStringLiteral("sh")}
                   + args,
               environment, folder, timeoutMs);
}

QStringList ElfFiles(const QString& root)
{
    QStringList elf;
    for (const QString& name : Files(root)) {
        QFile file(QDir(root).filePath(name));
        // Links are skipped, and so are files that cannot be opened.
        if (QFileInfo(file).isSymLink() || !file.open(QIODevice::ReadOnly))
            continue;
        // The first four bytes are compared with the ELF magic: 0x7f followed by the letters ELF.
        if (file.read(4) == QByteArray("\x7f" "ELF", 4))
            elf << name;
    }
    return elf;
}

} // namespace PackageRig
