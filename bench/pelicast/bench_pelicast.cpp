// The phone-mirroring receiver under a real push (RtmpTestPusher, our own libavformat pusher, on
// loopback):
//
//  latency  600 pictures of 1280x720 at 30 fps with sound: time from a picture's packet being written
//           to the connection to its BGRA payload fetched by the consumer (GetDecodedVideoData),
//           p50/p95/max in ms. Target: p95 <= 50 ms.
//  cpu      1920x1080 at 30 fps with sound for --seconds (60 by default; 300 for the full check): CPU
//           of the receiving side in cores (process CPU minus the pusher thread's; the pusher encodes
//           on one thread) and resident memory over time. Target: <= 0.5 core, no growth.
//
// Run: bin/bench/bench_pelicast [latency|cpu|all] [--seconds N] [--json FILE]
// The consumer fetches like the plug-in does: every picture and all sound, reading all bytes.
#include "PelicastSettings.h"
#include "RtmpHandler.h"
#include "RtmpTestPusher.h"

#include "LogManager.h"
#include "SettingsFolder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

double ProcessCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double RssMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0) : 0;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

struct Consumed {
    long pictures = 0;
    long marked = 0;
    long soundBytes = 0;
};

/// Fetches pictures and sound until the pusher is done and the queues are empty; for each marked
/// picture calls onPicture(number, fetchedAtNs).
template <class F>
Consumed Consume(RtmpHandler* handler, const std::atomic<bool>& pushing, F onPicture)
{
    Consumed c;
    std::vector<uchar> bytes;
    int idleAfterPush = 0;
    while (idleAfterPush < 500) {
        bool any = false;
        s_Data packet;
        if (handler->GetDecodedVideoData(&packet) && packet.buffer) {
            const int64_t at = RtmpTestPusher::Now();
            any = true;
            bytes.resize(static_cast<size_t>(packet.buffer->GetReadableSize()));
            uchar* dst = bytes.data();
            const long n = packet.buffer->ReadAll(&dst);
            packet.Clear();
            if (n >= 4) {
                const int width = bytes[0] | (bytes[1] << 8);
                const int height = bytes[2] | (bytes[3] << 8);
                if (n == 4 + long(width) * height * 4) {
                    ++c.pictures;
                    const int mark = RtmpTestPusher::ReadMark(bytes.data() + 4, width, height);
                    if (mark >= 0) {
                        ++c.marked;
                        onPicture(mark, at);
                    }
                }
            }
        }
        s_Data sound;
        while (handler->GetDecodedAudioData(&sound) && sound.buffer) {
            any = true;
            c.soundBytes += sound.buffer->GetReadableSize();
            std::vector<uchar> pcm(static_cast<size_t>(sound.buffer->GetReadableSize()));
            uchar* dst = pcm.data();
            sound.buffer->ReadAll(&dst);
            sound.Clear();
        }
        if (!any) {
            if (!pushing)
                ++idleAfterPush;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return c;
}

bool WaitForState(RtmpHandler* handler, int state, int timeoutMs)
{
    for (int i = 0; i < timeoutMs && handler->GetCurrState() != state; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return handler->GetCurrState() == state;
}

QJsonObject Latency(RtmpHandler* handler)
{
    RtmpTestPusher::Options options;
    options.url = handler->GetServerUrl().toStdString();
    options.width = 1280;
    options.height = 720;
    options.frames = 600;
    RtmpTestPusher pusher(options);
    std::atomic<bool> pushing{true};
    std::string error;
    bool pushed = false;
    std::thread push([&] {
        pushed = pusher.Run(&error);
        pushing = false;
    });
    std::vector<double> ms;
    const Consumed c = Consume(handler, pushing, [&](int n, int64_t at) {
        const int64_t sent = pusher.SentAt(n);
        if (sent > 0 && at >= sent)
            ms.push_back((at - sent) / 1e6);
    });
    push.join();
    WaitForState(handler, 5, 5000);
    if (!pushed)
        std::printf("latency: push failed: %s\n", error.c_str());
    const double p50 = Percentile(ms, 0.50), p95 = Percentile(ms, 0.95);
    const double max = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    std::printf(
        "latency 1280x720@30 with sound, %d pictures sent, %ld fetched (%ld marked, %zu timed), %ld sound bytes\n",
        pusher.FramesSent(), c.pictures, c.marked, ms.size(), c.soundBytes);
    std::printf("  push-to-payload ms: p50 %.1f  p95 %.1f  max %.1f   (target p95 <= 50)\n", p50, p95, max);
    return QJsonObject{{"sent", pusher.FramesSent()},
                       {"fetched", double(c.pictures)},
                       {"timed", double(ms.size())},
                       {"p50_ms", p50},
                       {"p95_ms", p95},
                       {"max_ms", max},
                       {"sound_bytes", double(c.soundBytes)}};
}

QJsonObject Cpu(RtmpHandler* handler, int seconds)
{
    RtmpTestPusher::Options options;
    options.url = handler->GetServerUrl().toStdString();
    options.width = 1920;
    options.height = 1080;
    options.frames = seconds * 30;
    RtmpTestPusher pusher(options);
    std::atomic<bool> pushing{true};
    std::string error;
    bool pushed = false;
    std::thread push([&] {
        pushed = pusher.Run(&error);
        pushing = false;
    });
    // Samples every 10 s from a thread of its own while the main thread consumes.
    QJsonArray samples;
    std::vector<double> cores;
    double rssFirst = 0, rssMax = 0, rssLast = 0;
    std::thread sampler([&] {
        double lastCpu = ProcessCpu() - pusher.ThreadCpuSeconds();
        auto lastWall = std::chrono::steady_clock::now();
        int lastSent = pusher.FramesSent();
        int t = 0;
        while (pushing) {
            for (int i = 0; i < 100 && pushing; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!pushing)
                break;
            t += 10;
            const double cpu = ProcessCpu() - pusher.ThreadCpuSeconds();
            const auto wall = std::chrono::steady_clock::now();
            const double span = std::chrono::duration<double>(wall - lastWall).count();
            const double c = (cpu - lastCpu) / span;
            // On a loaded machine the pusher may fall behind 30 fps; the cost per picture, scaled to
            // 30 fps, is the figure that compares with the target.
            const int sent = pusher.FramesSent();
            const double fps = (sent - lastSent) / span;
            const double at30 = fps > 1 ? c * 30.0 / fps : c;
            lastSent = sent;
            lastCpu = cpu;
            lastWall = wall;
            const double rss = RssMiB();
            if (rssFirst == 0)
                rssFirst = rss;
            rssMax = std::max(rssMax, rss);
            rssLast = rss;
            cores.push_back(at30);
            samples.append(
                QJsonObject{{"t", t}, {"cores", c}, {"fps", fps}, {"cores_at_30fps", at30}, {"rss_mib", rss}});
            std::printf("  t=%3ds  receive %.2f cores at %.1f fps (%.2f at 30 fps)  rss %.1f MiB\n", t, c, fps, at30,
                        rss);
            std::fflush(stdout);
        }
    });
    const Consumed c = Consume(handler, pushing, [](int, int64_t) {});
    push.join();
    sampler.join();
    WaitForState(handler, 5, 5000);
    if (!pushed)
        std::printf("cpu: push failed: %s\n", error.c_str());
    // The first sample holds the start (connection, first key picture); the steady state is the rest.
    std::vector<double> steady(cores.size() > 1 ? cores.begin() + 1 : cores.begin(), cores.end());
    double mean = 0;
    for (double v : steady)
        mean += v;
    mean = steady.empty() ? 0 : mean / steady.size();
    std::printf("cpu 1920x1080@30 with sound for %d s: %ld pictures fetched, %ld sound bytes\n", seconds, c.pictures,
                c.soundBytes);
    std::printf(
        "  receive path at 30 fps: mean %.2f cores, max %.2f (target <= 0.5); rss first %.1f, max %.1f, last %.1f "
        "MiB\n",
        mean, steady.empty() ? 0 : *std::max_element(steady.begin(), steady.end()), rssFirst, rssMax, rssLast);
    return QJsonObject{{"seconds", seconds},        {"fetched", double(c.pictures)}, {"mean_cores_at_30fps", mean},
                       {"rss_first_mib", rssFirst}, {"rss_max_mib", rssMax},         {"rss_last_mib", rssLast},
                       {"samples", samples}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR); // the encoders' end-of-run statistics are not figures of ours
    QString mode = QStringLiteral("all");
    QString json;
    int seconds = 60;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = std::max(10, args[++i].toInt());
        else if (args[i] == QLatin1String("--json") && i + 1 < args.size())
            json = args[++i];
        else
            mode = args[i];
    }

    // Settings and log of its own: loopback, any free port.
    QTemporaryDir dir;
    UseSettingsFolder(dir.filePath(QStringLiteral("settings")));
    Singleton<LogManager>::Replace(new LogManager(dir.filePath(QStringLiteral("log.txt"))));
    PelicastSettings::StoreListenAddress(QStringLiteral("127.0.0.1"), 0);
    RtmpHandler* handler = Singleton<RtmpHandler>::Instance(true);
    handler->StartServer();
    if (handler->GetCurrState() != 5) {
        std::printf("server did not start (state %d)\n", handler->GetCurrState());
        return 1;
    }
    QJsonObject result;
    if (mode == QLatin1String("latency") || mode == QLatin1String("all"))
        result.insert(QStringLiteral("latency"), Latency(handler));
    if (mode == QLatin1String("cpu") || mode == QLatin1String("all"))
        result.insert(QStringLiteral("cpu"), Cpu(handler, seconds));
    Singleton<RtmpHandler>::Release();
    if (!json.isEmpty()) {
        QFile out(json);
        if (out.open(QIODevice::WriteOnly))
            out.write(QJsonDocument(result).toJson());
    }
    return 0;
}
