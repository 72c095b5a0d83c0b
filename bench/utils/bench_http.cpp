// HTTP engine figures against the loopback server:
//  - CPU time of a blocking GET waiting 5 s on a stalled server,
//  - 100 MB body through Base_Get, side by side with curl on the same server, both on a warm
//    (kept-alive) connection, the body served from a buffer prepared beforehand so that the
//    clients, not the server, are what is measured: time, CPU time per MB, page faults and
//    allocations of each client, per run and as medians, and the cost of one copy of the body into
//    fresh memory (which Base_Get must pay to hand the body over, and curl into /dev/null does not),
//  - sequential 1 KiB GETs per second.
// Exits non-zero when a measurement failed (short body, curl error).
//
//   bench_http [--bulk] [--runs N]    --bulk: only the 100 MB comparison (for profiling); N runs (3)
#include "AllocCount.h"
#include "HttpManager.h"
#include "SimHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <mutex>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

double Seconds(const timeval& tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// Minor page faults: first touches of fresh memory, the main cost of holding a body in memory.
long long PageFaults(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_minflt + u.ru_majflt;
}

double ClockSeconds(clockid_t clock)
{
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return 0; // the thread ended
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The server's threads, known from the handlers they run: their CPU time and allocations are left
// out of the engine's. Each counts from the moment it was first seen (before it, it was idle).
class ServerThreads {
public:
    void NoteThisThread()
    {
        thread_local bool noted = false;
        if (noted)
            return;
        noted = true;
        AllocCountLeaveOutThisThread();
        clockid_t clock;
        if (pthread_getcpuclockid(pthread_self(), &clock) != 0)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.push_back({clock, ClockSeconds(clock)});
    }
    double CpuSeconds()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        double sum = 0;
        for (const Thread& t : threads_)
            sum += std::max(0.0, ClockSeconds(t.clock) - t.cpu_when_noted);
        return sum;
    }

private:
    struct Thread {
        clockid_t clock;
        double cpu_when_noted;
    };
    std::mutex mutex_;
    std::vector<Thread> threads_;
};

ServerThreads g_server_threads;

struct ClientSample {
    double cpu_seconds = 0;
    long long page_faults = 0; ///< the whole process (the server's threads fault next to nothing)
    AllocTotals allocs;
};

// The engine's side of this process: everything but the server threads.
ClientSample SampleThisProcess()
{
    ClientSample sample;
    sample.cpu_seconds = CpuSeconds(RUSAGE_SELF) - g_server_threads.CpuSeconds();
    sample.page_faults = PageFaults(RUSAGE_SELF);
    sample.allocs = AllocCountTotals();
    if (!AllocCountAvailable())
        sample.allocs = {-1, -1};
    return sample;
}

struct RunFigures {
    double seconds = 0;
    double cpu_seconds = 0;
    long long page_faults = 0;
    AllocTotals allocs; ///< count -1: not counted
};

double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

RunFigures Median(const std::vector<RunFigures>& runs)
{
    std::vector<double> seconds, cpu, faults, count, bytes;
    for (const RunFigures& r : runs) {
        seconds.push_back(r.seconds);
        cpu.push_back(r.cpu_seconds);
        faults.push_back(double(r.page_faults));
        count.push_back(double(r.allocs.count));
        bytes.push_back(double(r.allocs.bytes));
    }
    RunFigures median;
    median.seconds = MedianOf(seconds);
    median.cpu_seconds = MedianOf(cpu);
    median.page_faults = (long long)MedianOf(faults);
    median.allocs.count = (long long)MedianOf(count);
    median.allocs.bytes = (long long)MedianOf(bytes);
    return median;
}

std::string AllocText(const AllocTotals& allocs)
{
    if (allocs.count < 0)
        return "allocations not counted";
    char text[96];
    std::snprintf(text, sizeof text, "%lld allocations (%.1f MB)", allocs.count, double(allocs.bytes) / 1e6);
    return text;
}

std::string CostText(const RunFigures& run, qint64 size)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.2f ms CPU/MB, %lld page faults, ", 1e3 * run.cpu_seconds / (double(size) / 1e6),
                  run.page_faults);
    return text + AllocText(run.allocs);
}

struct CurlRun {
    bool ok = false;
    double seconds = 0;     ///< time_total of the last transfer
    long long bytes = 0;    ///< size_download of the last transfer
    int connects = -1;      ///< num_connects of the last transfer
    double cpu_seconds = 0; ///< the whole curl process, user + system
    long long page_faults = 0;
    AllocTotals allocs; ///< the whole curl process; count -1: not counted
};

// One curl process fetching the URLs in turn on one connection. With the counting module (not in a
// sanitizer build) preloaded into it, it reports its allocations at exit.
CurlRun RunCurl(const QStringList& urls)
{
    CurlRun run;
    QStringList args{"-s", "-w", "%{time_total} %{size_download} %{num_connects}\n"};
    for (const QString& url : urls)
        args.append({"-o", "/dev/null", url});
    QProcess curl;
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("allocs"));
#ifdef BENCH_ALLOC_MODULE
    if (dir.isValid()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(BENCH_ALLOC_MODULE));
        env.insert(QStringLiteral("BENCH_ALLOC_COUNT_OUT"), report);
        curl.setProcessEnvironment(env);
    }
#endif
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    const long long faults0 = PageFaults(RUSAGE_CHILDREN);
    curl.start("curl", args);
    curl.waitForFinished(-1);
    run.cpu_seconds = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    run.page_faults = PageFaults(RUSAGE_CHILDREN) - faults0;
    const QList<QByteArray> lines = curl.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> last = lines.size() == urls.size() ? lines.last().split(' ') : QList<QByteArray>();
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0 || last.size() != 3) {
        std::fprintf(stderr, "  curl failed (exit %d, output \"%s\")\n", curl.exitCode(),
                     lines.join(" | ").constData());
        return run;
    }
    run.seconds = last.at(0).toDouble();
    run.bytes = last.at(1).toLongLong();
    run.connects = last.at(2).toInt();
    run.allocs = {-1, -1};
    QFile counts(report);
    if (counts.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = counts.readAll().trimmed().split(' ');
        if (fields.size() == 2)
            run.allocs = {fields.at(0).toLongLong(), fields.at(1).toLongLong()};
    }
    run.ok = true;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool bulkOnly = args.contains(QStringLiteral("--bulk"));
    const int runsAt = args.indexOf(QStringLiteral("--runs"));
    const int runs = runsAt > 0 && runsAt + 1 < args.size() ? qMax(1, args.at(runsAt + 1).toInt()) : 3;
    SimHttpServer server;
    server.installTestRoutes();
    // The bulk body, built once: the server only copies slices of it onto the socket.
    const qint64 size = 100ll * 1000 * 1000;
    auto prepared = std::make_shared<std::string>(size_t(size), '\0');
    for (size_t i = 0; i < prepared->size(); ++i)
        (*prepared)[i] = SimHttpPatternByte(i);
    server.raw().Get("/prepared", [prepared](const httplib::Request&, httplib::Response& res) {
        g_server_threads.NoteThisThread();
        res.set_content_provider(prepared->size(), "application/octet-stream",
                                 [prepared](size_t offset, size_t length, httplib::DataSink& sink) {
                                     g_server_threads.NoteThisThread();
                                     const size_t n = std::min<size_t>(length, 1 << 20);
                                     return sink.write(prepared->data() + offset, n);
                                 });
    });
    // The small body of the warm-up requests; the thread that keeps the connection is the server's.
    server.raw().Get("/warm", [](const httplib::Request&, httplib::Response& res) {
        g_server_threads.NoteThisThread();
        res.set_content(std::string(16, 'w'), "application/octet-stream");
    });
    bool failed = false;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the loopback server\n");
        return 1;
    }
    const QString base = QString::fromStdString(server.baseUrl());
    HttpManager* http = Singleton<HttpManager>::Instance(true);

    // 1. Waiting costs nothing: the GUI thread sleeps in its event loop.
    if (!bulkOnly) {
        const double cpu0 = CpuSeconds(RUSAGE_SELF);
        QElapsedTimer t;
        t.start();
        const QByteArray body = http->Base_Get(base + "/stall?head=10&ms=5000&total=20", 20000);
        const double wall = double(t.elapsed()) / 1000.0;
        const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
        std::printf("stalled GET: %.2f s wall, %.3f s CPU for the whole process = %.2f%% of one core (%d bytes)\n",
                    wall, cpu, 100.0 * cpu / wall, body.size());
        if (body.size() != 20) {
            std::fprintf(stderr, "  stalled GET: expected 20 bytes\n");
            failed = true;
        }
    }

    // 2. Bulk body. Both clients on a warm connection: Base_Get after a small request on the same
    //    engine (kept alive), curl timing only the second of two transfers in one run (its
    //    num_connects of 0 shows the connection was reused). Besides the time, each run gives the
    //    client's CPU time (user + system) and allocations: for the engine, those of every thread of
    //    this process except the server's; for curl, those of a run fetching the 100 MB minus those
    //    of a run fetching the small body twice (start-up and the first request cancel out).
    {
        const QString url = base + QStringLiteral("/prepared");
        const QString warmUrl = base + QStringLiteral("/warm");
        std::vector<RunFigures> kits, curls;
        double bestKit = 1e9, bestCurl = 1e9;
        for (int r = 0; r < runs; ++r) {
            if (http->Base_Get(warmUrl, 5000).size() != 16) {
                std::fprintf(stderr, "  warm-up GET failed\n");
                failed = true;
            }
            const ClientSample before = SampleThisProcess();
            QElapsedTimer t;
            t.start();
            const QByteArray body = http->Base_Get(url, 60000);
            RunFigures kit;
            kit.seconds = double(t.nsecsElapsed()) / 1e9;
            const ClientSample after = SampleThisProcess();
            kit.cpu_seconds = after.cpu_seconds - before.cpu_seconds;
            kit.page_faults = after.page_faults - before.page_faults;
            kit.allocs.count = after.allocs.count - before.allocs.count;
            kit.allocs.bytes = after.allocs.bytes - before.allocs.bytes;
            if (body.size() != size) {
                std::fprintf(stderr, "  Base_Get: short body, %d of %lld bytes\n", body.size(), size);
                failed = true;
                continue;
            }
            const CurlRun baseline = RunCurl({warmUrl, warmUrl});
            const CurlRun measured = RunCurl({warmUrl, url});
            if (!baseline.ok || !measured.ok || measured.bytes != size) {
                failed = true;
                continue;
            }
            if (measured.connects != 0)
                std::fprintf(stderr, "  curl opened a new connection for the timed transfer\n");
            RunFigures curl;
            curl.seconds = measured.seconds;
            curl.cpu_seconds = measured.cpu_seconds - baseline.cpu_seconds;
            curl.page_faults = measured.page_faults - baseline.page_faults;
            curl.allocs.count = measured.allocs.count - baseline.allocs.count;
            curl.allocs.bytes = measured.allocs.bytes - baseline.allocs.bytes;
            std::printf("100 MB GET run %d: Base_Get %.3f s, %s; curl %.3f s, %s -> %.0f%% of curl\n", r + 1,
                        kit.seconds, CostText(kit, size).c_str(), curl.seconds, CostText(curl, size).c_str(),
                        100.0 * curl.seconds / kit.seconds);
            kits.push_back(kit);
            curls.push_back(curl);
            bestKit = qMin(bestKit, kit.seconds);
            bestCurl = qMin(bestCurl, curl.seconds);
        }
        if (!kits.empty()) {
            std::printf(
                "100 MB GET (best of %d, warm connections): Base_Get %.3f s = %.0f MB/s, curl %.3f s = %.0f MB/s"
                " -> %.0f%% of curl\n",
                runs, bestKit, double(size) / 1e6 / bestKit, bestCurl, double(size) / 1e6 / bestCurl,
                100.0 * bestCurl / bestKit);
            const RunFigures kit = Median(kits), curl = Median(curls);
            std::vector<double> ratios;
            for (size_t i = 0; i < kits.size(); ++i)
                ratios.push_back(curls[i].seconds / kits[i].seconds);
            std::printf(
                "100 MB GET (median of %zu): Base_Get %.0f MB/s, curl %.0f MB/s -> %.0f%% of curl in the same run;"
                " CPU per MB Base_Get %.2f ms, curl %.2f ms; page faults Base_Get %lld, curl %lld;"
                " allocations Base_Get %s, curl %s\n",
                kits.size(), double(size) / 1e6 / kit.seconds, double(size) / 1e6 / curl.seconds,
                100.0 * MedianOf(ratios), 1e3 * kit.cpu_seconds / (double(size) / 1e6),
                1e3 * curl.cpu_seconds / (double(size) / 1e6), kit.page_faults, curl.page_faults,
                AllocText(kit.allocs).c_str(), AllocText(curl.allocs).c_str());
            // What any client that hands the body over in memory pays, and curl writing to /dev/null
            // does not: one copy of 100 MB into fresh pages (their first touch), in this run.
            std::vector<double> floors;
            for (int r = 0; r < 3; ++r) {
                QElapsedTimer t;
                t.start();
                QByteArray fresh(int(size), Qt::Uninitialized);
                std::memcpy(fresh.data(), prepared->data(), size_t(size));
                floors.push_back(double(t.nsecsElapsed()) / 1e9);
            }
            const double floor = MedianOf(floors);
            std::printf(
                "100 MB copied into fresh memory (median of 3): %.3f s = %.0f%% of curl's time for the transfer\n",
                floor, 100.0 * floor / curl.seconds);
        } else {
            std::printf("100 MB GET: no complete measurement\n");
        }
    }

    // 3. Small requests, one after another on a kept-alive connection.
    if (!bulkOnly) {
        const QString url = base + "/bytes?n=1024";
        const int n = 2000;
        QElapsedTimer t;
        t.start();
        int ok = 0;
        for (int i = 0; i < n; ++i)
            ok += http->Base_Get(url, 5000).size() == 1024;
        std::printf("sequential 1 KiB GETs: %.0f per second (%d/%d ok)\n", n / (double(t.nsecsElapsed()) / 1e9), ok, n);
        failed = failed || ok != n;
    }
    Singleton<HttpManager>::Release();
    return failed ? 1 : 0;
}
