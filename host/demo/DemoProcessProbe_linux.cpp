#include "DemoProcessProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // /proc files report size 0: read until the end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ReadProc(qint64 pid, const char* entry)
{
    return ReadFile(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
}

} // namespace

namespace DemoProcessProbe {

Usage Read(qint64 pid)
{
    Usage usage;
    if (pid <= 0)
        return usage;
    // statm: size resident shared text lib data dt, in pages.
    const QList<QByteArray> statm = ReadProc(pid, "statm").split(' ');
    if (statm.size() >= 2) {
        bool ok = false;
        const qint64 pages = statm.at(1).toLongLong(&ok);
        if (ok)
            usage.rssKb = pages * (::sysconf(_SC_PAGESIZE) / 1024);
    }
    // stat: "pid (comm) state ..." — comm may hold spaces and parentheses, so count fields from
    // the last ')'. utime and stime are fields 14 and 15 (11th and 12th after the state).
    const QByteArray stat = ReadProc(pid, "stat");
    const int close = stat.lastIndexOf(')');
    if (close > 0) {
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 12) {
            const double ticks = double(::sysconf(_SC_CLK_TCK));
            usage.cpuSeconds = (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
        }
    }
    return usage;
}

ThreadTimes MainThreadTimes(qint64 pid)
{
    ThreadTimes times;
    if (pid <= 0)
        return times;
    // schedstat: time on a processor, time waiting on a run queue (ns), time slices run.
    const QList<QByteArray> fields =
        ReadFile(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid)).trimmed().split(' ');
    if (fields.size() >= 2) {
        bool cpuOk = false, waitOk = false;
        const qint64 cpu = fields.at(0).toLongLong(&cpuOk);
        const qint64 wait = fields.at(1).toLongLong(&waitOk);
        if (cpuOk && waitOk)
            times = ThreadTimes{cpu, wait};
    }
    return times;
}

int OpenFiles(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    return fds.exists() ? int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size()) : -1;
}

int Threads(qint64 pid)
{
    if (pid <= 0)
        return -1;
    for (const QByteArray& line : ReadFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("Threads:")) {
            bool ok = false;
            const int n = line.mid(8).trimmed().toInt(&ok);
            return ok ? n : -1;
        }
    }
    return -1;
}

double LoadAverage()
{
    const QList<QByteArray> fields = ReadFile(QStringLiteral("/proc/loadavg")).split(' ');
    bool ok = false;
    const double load = fields.isEmpty() ? 0 : fields.first().toDouble(&ok);
    return ok ? load : -1;
}

int Processors()
{
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 0;
}

bool Runs(qint64 pid, const QString& name)
{
    if (pid <= 0)
        return false;
    return QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName() == name;
}

bool RequestChatCrash(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), SIGUSR1) == 0;
}

} // namespace DemoProcessProbe
