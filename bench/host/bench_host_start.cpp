// velmar_host as a streamer starts it, headless, with a source of every overlay plug-in class in a
// fresh scene (private XDG folders, 1280x720 at 30 fps; no sign-in, so no captcha and no show):
//
//  first frame  ms from starting the program to its first frame on disk (--frames 1: the PNG of the
//               first frame is written as it is rendered; its encoding is included). Median of --runs.
//  rss          resident memory (VmRSS, MB) after --warmup seconds of frames, and the most seen over the
//               run, sampled every 100 ms. Median of --runs.
//
// Run: bin/bench/bench_host_start [--runs N] [--warmup S] [--json FILE]
// Figures depend on the machine's load: run it on a quiet machine and give `uptime` with them.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString Host()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../velmar_host"));
}

QProcessEnvironment PrivateEnvironment(const QString& root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(QLatin1String(name), root + QLatin1Char('/') + QLatin1String(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

/// The source classes velmar_host registers (its --list), as --add arguments.
QStringList AddEveryClass(const QString& root)
{
    QProcess list;
    list.setProcessEnvironment(PrivateEnvironment(root));
    list.start(Host(), {QStringLiteral("--list")});
    if (!list.waitForFinished(60000))
        return {};
    QStringList args;
    for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
        const QByteArray name = line.split('\t').value(0).trimmed();
        if (!name.isEmpty())
            args << QStringLiteral("--add") << QString::fromUtf8(name);
    }
    return args;
}

double VmRssMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// One start to the first frame on disk; -1 on failure.
double FirstFrameMs(const QStringList& sources)
{
    QTemporaryDir root;
    const QString shots = root.filePath(QStringLiteral("shots"));
    QProcess host;
    host.setProcessEnvironment(PrivateEnvironment(root.path()));
    const QStringList args = QStringList{QStringLiteral("--headless"), QStringLiteral("--size"), QStringLiteral("1280x720"),
                                         QStringLiteral("--fps"), QStringLiteral("30"), QStringLiteral("--frames"),
                                         QStringLiteral("1"), QStringLiteral("--snapshot-dir"), shots}
                             + sources;
    QElapsedTimer clock;
    clock.start();
    host.start(Host(), args);
    double ms = -1;
    while (clock.elapsed() < 60000) {
        if (!QDir(shots).entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty()) {
            ms = clock.nsecsElapsed() / 1e6;
            break;
        }
        if (host.state() == QProcess::NotRunning)
            break;
        QThread::usleep(500);
    }
    host.waitForFinished(60000);
    return ms;
}

struct Memory {
    double warm = -1;
    double max = -1;
};

Memory MemoryRun(const QStringList& sources, int warmupSeconds)
{
    QTemporaryDir root;
    QProcess host;
    host.setProcessEnvironment(PrivateEnvironment(root.path()));
    const int seconds = warmupSeconds + 5;
    host.start(Host(), QStringList{QStringLiteral("--headless"), QStringLiteral("--size"), QStringLiteral("1280x720"),
                                   QStringLiteral("--fps"), QStringLiteral("30"), QStringLiteral("--frames"),
                                   QString::number(seconds * 30), QStringLiteral("--snapshot-dir"),
                                   root.filePath(QStringLiteral("shots"))}
                           + sources);
    Memory m;
    if (!host.waitForStarted(10000))
        return m;
    QElapsedTimer clock;
    clock.start();
    while (host.state() != QProcess::NotRunning && clock.elapsed() < (seconds + 30) * 1000LL) {
        const double rss = VmRssMb(host.processId());
        m.max = std::max(m.max, rss);
        if (m.warm < 0 && clock.elapsed() >= warmupSeconds * 1000LL)
            m.warm = rss;
        host.waitForFinished(100);
    }
    if (host.state() != QProcess::NotRunning) {
        host.kill();
        host.waitForFinished(5000);
    }
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3, warmup = 10;
    QString json;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--warmup") && i + 1 < args.size())
            warmup = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--json") && i + 1 < args.size())
            json = args[++i];
        else {
            std::fprintf(stderr, "usage: bench_host_start [--runs N] [--warmup S] [--json FILE]\n");
            return 2;
        }
    }
    QTemporaryDir listRoot;
    const QStringList sources = AddEveryClass(listRoot.path());
    if (sources.isEmpty()) {
        std::fprintf(stderr, "bench_host_start: %s --list named no source class\n", qPrintable(Host()));
        return 1;
    }
    std::vector<double> first, warm, peak;
    for (int r = 0; r < runs; ++r) {
        first.push_back(FirstFrameMs(sources));
        const Memory m = MemoryRun(sources, warmup);
        warm.push_back(m.warm);
        peak.push_back(m.max);
        std::printf("run %d: first frame %.0f ms, RSS %.1f MB after %d s, max %.1f MB\n", r + 1, first.back(), m.warm,
                    warmup, m.max);
    }
    std::printf("velmar_host (%d sources): first frame median %.0f ms; RSS after %d s median %.1f MB, max %.1f MB\n",
                int(sources.size() / 2), Median(first), warmup, Median(warm), Median(peak));
    if (!json.isEmpty()) {
        QFile out(json);
        if (out.open(QIODevice::WriteOnly))
            out.write(QJsonDocument(QJsonObject{{QStringLiteral("first_frame_ms"), Median(first)},
                                                {QStringLiteral("rss_warm_mb"), Median(warm)},
                                                {QStringLiteral("rss_max_mb"), Median(peak)},
                                                {QStringLiteral("warmup_s"), warmup},
                                                {QStringLiteral("runs"), runs}})
                          .toJson());
    }
    return 0;
}
