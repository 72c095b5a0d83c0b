// Measures what finding the playing song costs on X11, against a private Xvfb holding 200
// top-level windows of 20 stand-in processes (10 windows each):
//   search-all    - every process is named like a supported player (5 of each) and every window
//                   has an auxiliary title: each scan reads the owner of all 200 windows and the
//                   title of all 200 (the worst case of a scan that finds nothing);
//   search-mixed  - 4 player processes (one of each) among 16 other programs, auxiliary titles
//                   only: 200 owners, 40 titles;
//   tracked       - a song window tracked: the process check and one title per scan;
//   tick          - the Tunebar source loaded from bin/plugins/ as the host loads it, Tick called
//                   back to back for 3 s: the cost of a frame between scans (one Tick a second
//                   scans; those few are among the slowest, with the loop's preemptions).
//
// Wall times include waiting for the X server to be scheduled, which a loaded machine stretches;
// the CPU columns (the scanner's thread and the X server, per scan) do not depend on the load.
//
// Run from anywhere: bin/bench/bench_tunebar [scans per case, default 500]
#include "LogManager.h"
#include "OBSApi.h"
#include "PlayerTitles.h"
#include "PlayerWindows.h"
#include "PluginHarness.h"
#include "PrivateServer.h"
#include "SoundNameShow.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

struct Stats {
    double mean = 0, p50 = 0, p99 = 0, max = 0;
};

Stats Summarise(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / double(v.size());
    s.p50 = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    s.max = v.back();
    return s;
}

QString ReadLine(QProcess& p, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (p.canReadLine())
            return QString::fromUtf8(p.readLine()).trimmed();
        if (p.state() == QProcess::NotRunning)
            return QString();
        p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return QString();
}

void Stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.closeWriteChannel();
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

/// The stand-in processes of one case.
class Crowd {
public:
    explicit Crowd(QString display)
        : display_(std::move(display))
    {
    }
    ~Crowd() { Clear(); }

    bool Add(const QString& exeName, const QStringList& titles)
    {
        const QString program = dir_.filePath(exeName);
        const QString real = QCoreApplication::applicationDirPath() + QStringLiteral("/../velmar_standin_player");
        if (!QFile::exists(program) && !QFile::link(real, program))
            return false;
        auto* p = new QProcess;
        processes_.push_back(std::unique_ptr<QProcess>(p));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args;
        for (const QString& t : titles)
            args << QStringLiteral("--title") << t;
        p->start(program, args);
        return p->waitForStarted(5000) && ReadLine(*p, 10000) == QLatin1String("ok");
    }

    void Clear()
    {
        for (auto& p : processes_)
            Stop(*p);
        processes_.clear();
    }

    QProcess& At(int i) { return *processes_[size_t(i)]; }

private:
    QString display_;
    QTemporaryDir dir_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

/// CPU time (user + system) a process used so far, from /proc/<pid>/stat.
double ProcessCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct ScanTimes {
    std::vector<double> wallMs;
    double cpuMsPerScan = 0;    ///< this thread's CPU per scan
    double serverMsPerScan = 0; ///< the X server's CPU per scan
};

/// `scans` scans of a scanner whose clock moves a second between them.
ScanTimes TimeScans(SoundNameShow& scanner, int scans, qint64& now, qint64 serverPid)
{
    ScanTimes r;
    r.wallMs.reserve(size_t(scans));
    QElapsedTimer t;
    const double cpu0 = ThreadCpuMs(), server0 = ProcessCpuMs(serverPid);
    for (int i = 0; i < scans; ++i) {
        now += 1000;
        t.start();
        scanner.Scan();
        r.wallMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    r.cpuMsPerScan = (ThreadCpuMs() - cpu0) / scans;
    r.serverMsPerScan = (ProcessCpuMs(serverPid) - server0) / scans;
    return r;
}

void Print(const char* name, const ScanTimes& t)
{
    const Stats s = Summarise(t.wallMs);
    std::printf(
        "%-13s scan wall mean %.3f ms  p50 %.3f  p99 %.3f  max %.3f | CPU per scan: scanner %.3f ms, X server %.3f "
        "ms\n",
        name, s.mean, s.p50, s.p99, s.max, t.cpuMsPerScan, t.serverMsPerScan);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Settings and the log (a display that cannot be reached, ...) stay out of the caller's folders.
    VelmarTest::UsePrivateEnvironment();
    const int scans = argc > 1 ? std::max(10, atoi(argv[1])) : 500;

    VelmarTest::PrivateXServer xvfb;
    if (!xvfb.IsRunning()) {
        std::fprintf(stderr, "bench_tunebar: %s\n", qPrintable(xvfb.Error()));
        return 1;
    }
    xvfb.ExportToEnvironment();
    const QString display = xvfb.Address();
    std::printf("private Xvfb on %s; 200 top-level windows from 20 processes per case; %d scans per case\n",
                qPrintable(display), scans);

    const QStringList players = PlayerTitles::Players();
    const QStringList auxiliary = {QStringLiteral("GDI+ Window"),  QStringLiteral("Default IME"),
                                   QStringLiteral("MSCTFIME UI"),  QStringLiteral("HintWnd"),
                                   QStringLiteral("Sogou_TSF_UI"), QStringLiteral("G"),
                                   QStringLiteral("GDI+ Window"),  QStringLiteral("Default IME"),
                                   QStringLiteral("MSCTFIME UI"),  QStringLiteral("HintWnd")};
    const QStringList others = {
        QStringLiteral("firefox-esr"), QStringLiteral("code"),        QStringLiteral("thunderbird"),
        QStringLiteral("obs"),         QStringLiteral("xterm"),       QStringLiteral("nautilus"),
        QStringLiteral("gimp"),        QStringLiteral("libreoffice"), QStringLiteral("vlc"),
        QStringLiteral("steam"),       QStringLiteral("discord"),     QStringLiteral("slack"),
        QStringLiteral("telegram"),    QStringLiteral("keepassxc"),   QStringLiteral("evince"),
        QStringLiteral("gedit")};

    qint64 now = 0;
    {
        Crowd crowd(display);
        for (int i = 0; i < 20; ++i) {
            if (!crowd.Add(players[i % 4], auxiliary))
                return 1;
        }
        SoundNameShow scanner(PlayerWindows::Create(), nullptr);
        scanner.SetClock([&now]() { return now; });
        scanner.SetPlayers(players);
        scanner.SetRunning(true);
        TimeScans(scanner, 5, now, xvfb.ProcessId()); // connection and atoms
        Print("search-all", TimeScans(scanner, scans, now, xvfb.ProcessId()));
    }
    {
        Crowd crowd(display);
        for (int i = 0; i < 20; ++i) {
            if (!crowd.Add(i < 4 ? players[i] : others[i - 4], auxiliary))
                return 1;
        }
        SoundNameShow scanner(PlayerWindows::Create(), nullptr);
        scanner.SetClock([&now]() { return now; });
        scanner.SetPlayers(players);
        scanner.SetRunning(true);
        TimeScans(scanner, 5, now, xvfb.ProcessId());
        Print("search-mixed", TimeScans(scanner, scans, now, xvfb.ProcessId()));

        // One player shows a song in its last window: found once, then tracked.
        crowd.At(2).write("set 9 晴天 - 周杰伦\n");
        ReadLine(crowd.At(2), 5000);
        TimeScans(scanner, 1, now, xvfb.ProcessId());
        if (!scanner.IsTracking()) {
            std::fprintf(stderr, "bench_tunebar: the song window was not found\n");
            return 1;
        }
        Print("tracked", TimeScans(scanner, scans, now, xvfb.ProcessId()));

        // The source as the host drives it, between scans.
        QString error;
        VelmarTest::PluginHarness* plugin =
            VelmarTest::PluginHarness::Load(QStringLiteral("Tunebar"), QStringLiteral("Tunebar"), &error);
        if (!plugin) {
            std::fprintf(stderr, "bench_tunebar: %s\n", qPrintable(error));
            return 1;
        }
        XElement data(L"data");
        ImageSource* source = plugin->CreateSource(&data);
        std::vector<double> ns;
        ns.reserve(4000000);
        QElapsedTimer wall, t;
        wall.start();
        while (wall.elapsed() < 3000) {
            t.start();
            source->Tick(1.0f / 60.0f);
            ns.push_back(double(t.nsecsElapsed()));
        }
        std::sort(ns.begin(), ns.end());
        double sum = 0;
        for (double v : ns)
            sum += v;
        const auto at = [&ns](double q) { return ns[std::min(ns.size() - 1, size_t(double(ns.size()) * q))]; };
        // About one Tick a second scans; the slowest Ticks are those scans and the loop being preempted.
        std::printf(
            "tick          %zu Ticks in 3 s (3 or 4 of them scanned): mean %.1f ns  p50 %.1f  p99 %.1f  "
            "p99.99 %.1f  max %.3f ms; line shown \"%s\"\n",
            ns.size(), sum / double(ns.size()), at(0.5), at(0.99), at(0.9999), ns.back() / 1e6,
            qPrintable(data.GetQString(L"text")));
        delete source;
    }
    return 0;
}
