// The go-live push end to end: latency from composition to the ingest's decoder, and the same show
// pushed directly over TCP and through the KCP tunnel across a lossy link.
//
// A 1280x720, 30 fps moving scene with the composition time drawn into its top-left strip
// (BenchScene's stamp, the phone demo's layout) is pushed by LivePusher (libx264 CBR, AAC of
// silence) to a SimIngest, whose decoded pictures are read back: composed -> decoded latency per
// picture (both ends read the same monotonic clock, so the two processes may sit in different
// network namespaces). Each run reports frames sent by the pusher and received and decoded at the
// ingest (lost = sent - decoded), the frames the pusher dropped (encoder busy), the ingest's stalls
// (gaps > 500 ms between video frames) and its longest gap, the latency p50/p95/max, and the time
// from composition to the pusher's write (the pusher's queue and encoder).
//
// Runs, in one go:
//   (a) without loss, direct and tunnel, --clean-seconds each (20);
//   (b) with --loss % (5) dropped at random on both sides' input, direct and tunnel, --seconds each (60).
// The link is NetnsLink (two network namespaces, veth, nftables loss): the ingest, a TCP forwarder
// to it (direct route) and a TunnelServer in front of it (tunnel route) in the far namespace; the
// pusher, and for the tunnel a KcpAgent, in the near one. Without root or namespaces, (a) runs on
// loopback and (b) is skipped, with a message. Nothing timed is asserted; the goal is shown.
//
// Run (Release tree): bin/bench/bench_live_route [--seconds N] [--clean-seconds N] [--loss P] [--kbps K]
//                                                [--only-loss] [--route direct|tunnel|both] [--preset P]
#include "BenchScene.h"
#include "IngestForwarder.h"
#include "LivePusher.h"
#include "NetnsLink.h"
#include "SimIngest.h"
#include "kcpagent.h"
#include "netio.h"
#include "tunnelserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The stream key both sides use, handed over in the environment (never on a command line or in
// the output).
const char* kKeyVariable = "VELMAR_BENCH_LIVE_KEY";
constexpr int kFps = 30;

qint64 NowMs()
{
    return LivePusher::NowNs() / 1'000'000;
}

// --- the ingest side -------------------------------------------------------------------------

// Reads the stamp of every picture the ingest decodes: the decoded-frame count is polled every
// 2 ms and, when it moved, the newest picture is converted and read. The time is taken when the
// count is seen to move, so the conversion does not count; the poll adds 1 ms on average.
class StampReader {
public:
    explicit StampReader(SimIngest* ingest) : ingest_(ingest)
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~StampReader() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<double> latencies;
    int unreadable = 0;
    /// Gaps of more than 500 ms between decoded pictures: seconds since the first picture, length in ms.
    std::vector<std::pair<double, qint64>> gaps;

private:
    void Run()
    {
        qint64 seen = 0;
        qint64 firstMs = -1;
        qint64 lastMs = -1;
        // Bounded: an hour of polls at most.
        for (int round = 0; !stop_ && round < 1'800'000; ++round) {
            const qint64 decoded = ingest_->Figures().decodedFrames;
            if (decoded != seen) {
                seen = decoded;
                const qint64 now = NowMs();
                if (firstMs < 0)
                    firstMs = now;
                if (lastMs >= 0 && now - lastMs > 500)
                    gaps.emplace_back((lastMs - firstMs) / 1000.0, now - lastMs);
                lastMs = now;
                const qint64 stamp = benchlive::ReadStamp(ingest_->LastPicture());
                const qint64 age = stamp < 0 ? -1 : benchlive::StampAgeMs(stamp, now);
                if (age >= 0 && age < 60000)
                    latencies.push_back(double(age));
                else
                    ++unreadable;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    SimIngest* ingest_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Prints "ready <tcp port> <udp port>", serves until standard input closes and the frames stop
// coming (at most 10 s more), then prints its figures.
int IngestSide(QCoreApplication& app, const QString& bindIp)
{
    const QByteArray key = qgetenv(kKeyVariable);
    SimIngest::QuietFfmpegLog();
    SimIngest ingest;
    if (key.isEmpty() || !ingest.Start()) {
        std::printf("error no ingest\n");
        return 1;
    }
    ingest.SetKey(key);
    IngestForwarder forwarder;
    if (!forwarder.Listen(QHostAddress(bindIp), 0, QHostAddress::LocalHost, ingest.Port())) {
        std::printf("error no forwarder\n");
        return 1;
    }
    TunnelServerOptions options;
    NetIO::ParseIpv4(bindIp.toStdString(), &options.listen.ip);
    NetIO::ParseIpv4("127.0.0.1", &options.target.ip);
    options.target.port = ingest.Port();
    TunnelServer tunnel(options);
    if (!tunnel.Open() || !tunnel.StartThread()) {
        std::printf("error no tunnel server\n");
        return 1;
    }
    StampReader reader(&ingest);
    QElapsedTimer served;
    served.start();
    std::printf("ready %u %u\n", unsigned(forwarder.Port()), unsigned(tunnel.Port()));
    std::fflush(stdout);

    std::thread input([&app] {
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        QMetaObject::invokeMethod(&app, "quit", Qt::QueuedConnection);
    });
    app.exec();
    // Let what is still on the way arrive: until the frame count holds still for 1 s.
    qint64 frames = -1;
    for (int i = 0; i < 20; ++i) {
        const qint64 now = ingest.Figures().frames;
        if (now == frames)
            break;
        frames = now;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 500)
            app.processEvents(QEventLoop::AllEvents, 50);
    }
    reader.Stop();
    input.join();
    tunnel.Stop();
    const IngestFiguresSnapshot f = ingest.Figures();
    std::printf("INGEST %lld %lld %d %lld %d %d\n", f.frames, f.decodedFrames, f.stalls, f.longestGapMs, f.pushes,
                f.refused);
    std::printf("LATENCY %zu %d %.1f %.1f %.1f\n", reader.latencies.size(), reader.unreadable,
                benchlive::Percentile(reader.latencies, 50), benchlive::Percentile(reader.latencies, 95),
                benchlive::Percentile(reader.latencies, 100));
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("CPU %.3f\n", (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
                                + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6)
                                   / std::max<qint64>(1, served.elapsed()) * 1000.0);
    std::printf("GAPS");
    for (const auto& gap : reader.gaps)
        std::printf(" %.1fs:%lldms", gap.first, gap.second);
    std::printf("\n");
    ingest.Stop();
    return 0;
}

// --- the pushing side ------------------------------------------------------------------------

struct AgentLines {
    std::mutex lock;
    std::string statistics;
    static void Take(void* user, const char* line)
    {
        auto* self = static_cast<AgentLines*>(user);
        std::lock_guard<std::mutex> locker(self->lock);
        if (std::strncmp(line, "Destroy=", 8) != 0)
            self->statistics = line;
    }
};

// Pushes the stamped scene for `seconds` once connected (reconnecting 1 s after a failure, as the
// session would, at most until 30 s past the end), then prints its figures.
int PushSide(QCoreApplication& app, const QString& host, int port, const QString& tunnel, int seconds, int kbps,
             const QByteArray& preset)
{
    const QString key = QString::fromUtf8(qgetenv(kKeyVariable));
    QString url = QStringLiteral("rtmp://%1:%2/%3/%4").arg(host).arg(port).arg(QLatin1String(SimIngest::kApp), key);
    std::unique_ptr<KcpAgent> agent;
    AgentLines agentLines;
    if (!tunnel.isEmpty()) {
        const QByteArray far = QStringLiteral("rtmp://%1/%2/x").arg(tunnel, QLatin1String(SimIngest::kApp)).toUtf8();
        agent = std::make_unique<KcpAgent>(far.constData(), 0, 0, 10, nullptr, 0);
        const char* local = agent->GetLastError() == 0 ? agent->GetListenUrl() : nullptr;
        if (!local || !*local) {
            std::printf("error tunnel agent %d\n", agent->GetLastError());
            return 1;
        }
        agent->SetRunInfoCallBack(&AgentLines::Take, &agentLines);
        // "rtmp://127.0.0.1:<port>/live/x": the same application, our key.
        url = QString::fromUtf8(local).section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + key;
    }

    LivePusher::Options options;
    options.video_kbps = kbps;
    options.audio_source = QStringLiteral("none");
    options.x264_preset = preset;
    LivePusher pusher(options);
    std::mutex queueLock;
    std::vector<double> queueMs; // composed -> written to the connection
    pusher.SetSentHook([&](qint64 composedNs, qint64 sentNs) {
        std::lock_guard<std::mutex> lock(queueLock);
        queueMs.push_back((sentNs - composedNs) / 1e6);
    });

    int failures = 0;
    bool live = false;
    QElapsedTimer liveClock;
    QElapsedTimer total;
    total.start();
    QObject::connect(&pusher, &LiveOutput::Connected, [&] {
        if (!live)
            liveClock.start();
        live = true;
    });
    QObject::connect(&pusher, &LiveOutput::Failed, [&](const QString& reason, LiveOutput::Fault) {
        ++failures;
        std::printf("FAILED %s\n", qPrintable(reason));
        QTimer::singleShot(1000, &pusher, [&] { pusher.Start(url); });
    });

    QImage canvas(1280, 720, QImage::Format_ARGB32_Premultiplied);
    qint64 frame = 0;
    qint64 nextNs = 0;
    const qint64 periodNs = 1'000'000'000LL / kFps;
    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    LiveOutputStats stats;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        benchlive::PaintScene(&canvas, frame++);
        const qint64 composed = LivePusher::NowNs();
        benchlive::DrawStamp(&canvas, composed / 1'000'000);
        pusher.PushFrame(canvas, composed);
        if ((live && liveClock.elapsed() >= seconds * 1000LL) || total.elapsed() >= (seconds + 30) * 1000LL) {
            stats = pusher.Stats();
            pusher.Stop();
            app.quit();
            return;
        }
        nextNs += periodNs;
        timer.start(int(std::max<qint64>(0, (nextNs - clock.nsecsElapsed()) / 1'000'000)));
    });
    pusher.Start(url);
    timer.start(0);
    app.exec();
    // What the pushing process (pusher, encoder, and the agent for the tunnel) got of the CPU, and
    // how often it was pushed off it: on a shared machine a starved encoder drops frames.
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const double cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
                              + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("CPU %.3f %ld\n", cpuSeconds / std::max<qint64>(1, total.elapsed()) * 1000.0, usage.ru_nivcsw);
    std::lock_guard<std::mutex> lock(queueLock);
    std::printf("PUSH %lld %lld %lld %d %d %.1f %.1f\n", stats.framesSent, stats.framesDropped, stats.bytesSent,
                failures, live ? 1 : 0, benchlive::Percentile(queueMs, 50), benchlive::Percentile(queueMs, 95));
    std::lock_guard<std::mutex> agentLock(agentLines.lock);
    if (!agentLines.statistics.empty())
        std::printf("AGENT %s\n", agentLines.statistics.c_str());
    return 0;
}

// --- the orchestrator ------------------------------------------------------------------------

struct RunResult {
    bool ok = false;
    std::string why;
    long long sent = 0, dropped = 0, bytes = 0, frames = 0, decoded = 0, longestGap = 0;
    int failures = 0, stalls = 0, pushes = 0, refused = 0, stamps = 0, unreadable = 0;
    double p50 = 0, p95 = 0, max = 0, queue50 = 0, queue95 = 0;
    std::string agent;
    std::string failure; ///< the first failure the pusher reported
    double pushCpu = 0;  ///< of one core, the pushing process over its whole run
    long preempted = 0;  ///< its involuntary context switches
    double ingestCpu = 0; ///< of one core, the ingest's process (decoder, forwarder, tunnel server, stamps)
    std::string gaps;    ///< "<s since the first picture>s:<ms>ms ..." of the gaps > 500 ms
};

std::string Field(const std::string& out, const std::string& tag)
{
    const size_t at = out.find(tag + " ");
    if (at == std::string::npos)
        return std::string();
    const size_t end = out.find('\n', at);
    return out.substr(at + tag.size() + 1, end == std::string::npos ? std::string::npos : end - at - tag.size() - 1);
}

RunResult RunOnce(const std::string& self, const bench::NetnsLink* link, bool tunnel, int seconds, int kbps,
                  const std::string& preset)
{
    RunResult r;
    const std::string farIp = link ? bench::NetnsLink::kFarIp : "127.0.0.1";
    bench::Child ingest =
        bench::NetnsLink::Start(link ? link->Far() : std::string(), self, "--ingest-side --bind " + farIp);
    const std::string ready = ingest.ReadLine();
    unsigned tcpPort = 0, udpPort = 0;
    if (std::sscanf(ready.c_str(), "ready %u %u", &tcpPort, &udpPort) != 2) {
        r.why = "the ingest side did not start: " + ready;
        ingest.Finish();
        return r;
    }
    std::string args = "--push-side --host " + farIp + " --port " + std::to_string(tcpPort) + " --seconds "
                       + std::to_string(seconds) + " --kbps " + std::to_string(kbps) + " --preset " + preset;
    if (tunnel)
        args += " --tunnel " + farIp + ":" + std::to_string(udpPort);
    const std::string prefix = link ? "ip netns exec " + link->Near() + " " : std::string();
    // The pusher's and FFmpeg's own log lines are left out; its failures come on standard output.
    const std::string pushed = bench::CaptureCommand(prefix + self + " " + args + " 2>/dev/null");
    if (ingest.in >= 0) {
        ::close(ingest.in);
        ingest.in = -1;
    }
    const std::string figures = ingest.ReadAll();
    ingest.Finish();
    r.agent = Field(pushed, "AGENT");
    r.failure = Field(pushed, "FAILED");
    r.gaps = Field(figures, "GAPS");
    std::sscanf(Field(pushed, "CPU").c_str(), "%lf %ld", &r.pushCpu, &r.preempted);
    std::sscanf(Field(figures, "CPU").c_str(), "%lf", &r.ingestCpu);
    int live = 0;
    const bool pushOk = std::sscanf(Field(pushed, "PUSH").c_str(), "%lld %lld %lld %d %d %lf %lf", &r.sent, &r.dropped,
                                    &r.bytes, &r.failures, &live, &r.queue50, &r.queue95)
                        == 7;
    const bool ingestOk = std::sscanf(Field(figures, "INGEST").c_str(), "%lld %lld %d %lld %d %d", &r.frames,
                                      &r.decoded, &r.stalls, &r.longestGap, &r.pushes, &r.refused)
                          == 6;
    const bool latencyOk = std::sscanf(Field(figures, "LATENCY").c_str(), "%d %d %lf %lf %lf", &r.stamps,
                                       &r.unreadable, &r.p50, &r.p95, &r.max)
                           == 5;
    r.ok = pushOk && ingestOk && latencyOk && live;
    if (!r.ok)
        r.why = !pushOk || !live ? "the push did not go live (" + r.failure + ")" : "the ingest gave no figures";
    return r;
}

void PrintHeader()
{
    std::printf("%-7s %-5s %5s %6s %6s %6s %5s %5s %6s %7s %8s %8s %8s %9s %6s\n", "route", "loss", "s", "sent",
                "recv", "decod", "lost", "drop", "stalls", "longest", "lat p50", "lat p95", "lat max", "queue p95",
                "reconn");
}

void PrintRow(const char* route, int loss, int seconds, const RunResult& r)
{
    if (!r.ok) {
        std::printf("%-7s %3d%%  %5d  failed: %s\n", route, loss, seconds, r.why.c_str());
        return;
    }
    std::printf("%-7s %3d%%  %5d %6lld %6lld %6lld %5lld %5lld %6d %5lldms %6.0fms %6.0fms %6.0fms %7.0fms %6d\n",
                route, loss, seconds, r.sent, r.frames, r.decoded, r.sent - r.decoded, r.dropped, r.stalls,
                r.longestGap, r.p50, r.p95, r.max, r.queue95, r.failures);
    std::printf("        CPU: pushing process %.2f of one core (%ld times preempted), ingest's process %.2f\n",
                r.pushCpu, r.preempted, r.ingestCpu);
    if (!r.gaps.empty())
        std::printf("        gaps > 500 ms between decoded pictures (at, length): %s\n", r.gaps.c_str());
    std::fflush(stdout);
}

int Orchestrate(int seconds, int cleanSeconds, int loss, int kbps, bool onlyLoss, const QString& route,
                const std::string& preset)
{
    const std::string self = bench::SelfPath();
    QByteArray key = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    qputenv(kKeyVariable, key);
    const std::string unavailable = bench::NetnsLink::Unavailable();
    bench::NetnsLink link("lb");
    std::string why = unavailable;
    const bool namespaces = unavailable.empty() && link.Create(&why);
    std::printf("bench_live_route: 1280x720 at %d fps, x264 %s CBR %d kbit/s, LivePusher -> SimIngest; load average "
                "%s\n",
                kFps, preset.c_str(), kbps, qPrintable(benchlive::LoadAverage()));
    if (namespaces)
        std::printf("link: veth between namespaces %s and %s; loss by nftables on both sides' input\n",
                    link.Near().c_str(), link.Far().c_str());
    else
        std::printf("network namespaces unavailable (%s): the lossless runs go over loopback, the loss runs are "
                    "skipped\n",
                    why.c_str());
    std::printf("lost = sent - decoded; drop: frames the pusher dropped (encoder busy); latency: composed -> decoded "
                "at the ingest; queue: composed -> written by the pusher\n\n");
    PrintHeader();
    QElapsedTimer total;
    total.start();
    bool failed = false;
    if (!onlyLoss) {
        if (namespaces)
            link.SetLoss(0);
        for (bool tunnel : {false, true}) {
            if (route != QLatin1String(tunnel ? "tunnel" : "direct") && route != QLatin1String("both"))
                continue;
            const RunResult r = RunOnce(self, namespaces ? &link : nullptr, tunnel, cleanSeconds, kbps, preset);
            PrintRow(tunnel ? "tunnel" : "direct", 0, cleanSeconds, r);
            failed = failed || !r.ok;
        }
    }
    if (!namespaces) {
        std::printf("\nloss runs skipped: %s\n", why.c_str());
        std::printf("took %.0f s\n", total.elapsed() / 1000.0);
        return failed ? 1 : 0;
    }
    if (!link.SetLoss(loss)) {
        std::printf("\nloss runs skipped: nftables refused the loss rule\n");
        return 1;
    }
    RunResult direct, viaTunnel;
    for (bool tunnel : {false, true}) {
        if (route != QLatin1String(tunnel ? "tunnel" : "direct") && route != QLatin1String("both"))
            continue;
        RunResult& r = tunnel ? viaTunnel : direct;
        r = RunOnce(self, &link, tunnel, seconds, kbps, preset);
        PrintRow(tunnel ? "tunnel" : "direct", loss, seconds, r);
        failed = failed || !r.ok;
    }
    link.Remove();
    if (!viaTunnel.agent.empty())
        std::printf("\nagent statistics (tunnel, %d%% loss, last 5 s):\n%s\n", loss, viaTunnel.agent.c_str());
    if (direct.ok && viaTunnel.ok) {
        const bool latencyMet = viaTunnel.p95 <= direct.p95 / 3;
        const bool stallMet = viaTunnel.longestGap <= 1000;
        std::printf("\ngoal at %d%% loss: tunnel latency p95 <= 1/3 of direct TCP's: %.0f ms vs %.0f ms (%.2f) -> %s\n",
                    loss, viaTunnel.p95, direct.p95, direct.p95 > 0 ? viaTunnel.p95 / direct.p95 : 0.0,
                    latencyMet ? "met" : "NOT met");
        std::printf("goal at %d%% loss: no stall over 1 s through the tunnel: longest gap %lld ms, %d stalls > 500 ms "
                    "-> %s\n",
                    loss, viaTunnel.longestGap, viaTunnel.stalls, stallMet ? "met" : "NOT met");
    }
    std::printf("load average at the end %s; took %.0f s\n", qPrintable(benchlive::LoadAverage()),
                total.elapsed() / 1000.0);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    NetIO::Startup();
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Seconds of each loss run (60)."),
                                     QStringLiteral("N"), QStringLiteral("60"));
    const QCommandLineOption cleanSeconds(QStringLiteral("clean-seconds"),
                                          QStringLiteral("Seconds of each run without loss (20)."), QStringLiteral("N"),
                                          QStringLiteral("20"));
    const QCommandLineOption loss(QStringLiteral("loss"), QStringLiteral("Percent of packets dropped (5)."),
                                  QStringLiteral("P"), QStringLiteral("5"));
    const QCommandLineOption kbps(QStringLiteral("kbps"), QStringLiteral("Video kbit/s (2500)."), QStringLiteral("K"),
                                  QStringLiteral("2500"));
    const QCommandLineOption route(QStringLiteral("route"), QStringLiteral("direct, tunnel or both (both)."),
                                   QStringLiteral("R"), QStringLiteral("both"));
    const QCommandLineOption preset(QStringLiteral("preset"), QStringLiteral("x264 preset (veryfast)."),
                                    QStringLiteral("P"), QStringLiteral("veryfast"));
    const QCommandLineOption onlyLoss(QStringLiteral("only-loss"), QStringLiteral("Only the runs with loss."));
    // The two sides, started by the benchmark itself inside the namespaces.
    const QCommandLineOption ingestSide(QStringLiteral("ingest-side"));
    const QCommandLineOption pushSide(QStringLiteral("push-side"));
    const QCommandLineOption bind(QStringLiteral("bind"), QString(), QStringLiteral("IP"));
    const QCommandLineOption host(QStringLiteral("host"), QString(), QStringLiteral("IP"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption tunnel(QStringLiteral("tunnel"), QString(), QStringLiteral("IP:PORT"));
    for (QCommandLineOption option : {ingestSide, pushSide, bind, host, port, tunnel}) {
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addOptions({seconds, cleanSeconds, loss, kbps, onlyLoss, route, preset});
    parser.process(app);
    const int runSeconds = std::max(2, parser.value(seconds).toInt());
    const int lossPercent = parser.value(loss).toInt();
    if (lossPercent < 0 || lossPercent > 99) {
        std::fprintf(stderr, "bench_live_route: --loss takes a percentage 0..99\n");
        return 2;
    }
    if (!QStringList{QStringLiteral("direct"), QStringLiteral("tunnel"), QStringLiteral("both")}.contains(
            parser.value(route))) {
        std::fprintf(stderr, "bench_live_route: --route takes direct, tunnel or both\n");
        return 2;
    }
    // The preset goes on the pushing side's command line (a shell's): a plain word only.
    if (!QRegularExpression(QStringLiteral("^[a-z]{1,16}$")).match(parser.value(preset)).hasMatch()) {
        std::fprintf(stderr, "bench_live_route: --preset takes an x264 preset name (ultrafast ... placebo)\n");
        return 2;
    }
    if (parser.isSet(ingestSide))
        return IngestSide(app, parser.value(bind));
    if (parser.isSet(pushSide))
        return PushSide(app, parser.value(host), parser.value(port).toInt(), parser.value(tunnel), runSeconds,
                        parser.value(kbps).toInt(), parser.value(preset).toUtf8());
    return Orchestrate(runSeconds, std::max(2, parser.value(cleanSeconds).toInt()), lossPercent,
                       parser.value(kbps).toInt(), parser.isSet(onlyLoss), parser.value(route),
                       parser.value(preset).toStdString());
}
