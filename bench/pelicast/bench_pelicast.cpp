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
//  gate     the stream-key gate alone (RtmpPublishGate, the relay's only reader of a phone's chunks):
//           256 KiB of 1-byte chunks before "publish" fed in one read (ms), and an accepted push of
//           100 KiB video messages in 4 KiB chunks fed in 256 KiB reads (MB/s; a 1080p phone sends
//           about 1 MB/s).
//
// Run: bin/bench/bench_pelicast [latency|cpu|gate|all] [--seconds N] [--json FILE]
// The consumer fetches like the plug-in does: every picture and all sound, reading all bytes.
#include "PelicastSettings.h"
#include "RtmpHandler.h"
#include "RtmpPublishGate.h"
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

QByteArray GateChunk(quint8 csid, quint8 type, const QByteArray& payload, int chunkSize, quint32 streamId)
{
    QByteArray out;
    out += char(csid);                          // fmt 0
    out += QByteArray(3, '\0');                 // time stamp
    out += char((payload.size() >> 16) & 0xFF); // length, BE
    out += char((payload.size() >> 8) & 0xFF);
    out += char(payload.size() & 0xFF);
    out += char(type);
    for (int i = 0; i < 4; ++i) // message stream, LE
        out += char((streamId >> (8 * i)) & 0xFF);
    for (int at = 0; at < payload.size(); at += chunkSize) {
        if (at > 0)
            out += char(0xC0 | csid); // fmt 3
        out += payload.mid(at, chunkSize);
    }
    return out;
}

QByteArray GateString(const QByteArray& s)
{
    return QByteArray(1, '\x02') + char(s.size() >> 8) + char(s.size() & 0xFF) + s;
}

QJsonObject Gate()
{
    const QByteArray key(32, 'a');
    const QByteArray hs = QByteArray(1, '\x03') + QByteArray(3072, '\x01');
    const QByteArray number = QByteArray(1, '\x00') + QByteArray("\x3F\xF0\0\0\0\0\0\0", 8); // 1.0
    const QByteArray connect = GateString("connect") + number + QByteArray(1, '\x03')
                               + QByteArray(
                                   "\0\x03"
                                   "app",
                                   5)
                               + GateString("live") + QByteArray("\0\0\x09", 3);
    const QByteArray publish = GateString("publish") + number + QByteArray(1, '\x05') + GateString(key);
    const QByteArray setChunk = GateChunk(2, 1, QByteArray("\0\0\x10\0", 4), 128, 0); // 4096

    // 1-byte chunks of one user-control message, fed in one read, as the relay may read them.
    QByteArray tiny =
        hs + GateChunk(2, 1, QByteArray("\0\0\0\x01", 4), 128, 0) + QByteArray("\x03\0\0\0\x03\0\0\x04\0\0\0\0\0", 13);
    while (tiny.size() < 256 * 1024)
        tiny += QByteArray("\xC3\0", 2);
    std::vector<double> tinyMs;
    for (int i = 0; i < 5; ++i) {
        RtmpPublishGate gate("live", key);
        const int64_t start = RtmpTestPusher::Now();
        gate.Feed(tiny);
        gate.TakeOutput();
        tinyMs.push_back((RtmpTestPusher::Now() - start) / 1e6);
    }

    // An accepted push: 640 video messages of 100 KiB (62.5 MiB) in 4 KiB chunks.
    QByteArray media;
    for (int i = 0; i < 64; ++i)
        media += GateChunk(6, 9, QByteArray(100 * 1024, char(i)), 4096, 1);
    const QByteArray start = hs + setChunk + GateChunk(3, 20, connect, 4096, 0) + GateChunk(4, 20, publish, 4096, 1);
    std::vector<double> mbps;
    for (int round = 0; round < 3; ++round) {
        RtmpPublishGate gate("live", key);
        gate.Feed(start);
        qint64 out = gate.TakeOutput().size();
        const int64_t begin = RtmpTestPusher::Now();
        for (int rep = 0; rep < 10; ++rep) {
            for (int at = 0; at < media.size(); at += 256 * 1024) {
                gate.Feed(media.constData() + at, std::min(256 * 1024, media.size() - at));
                out += gate.TakeOutput().size();
            }
        }
        const double seconds = (RtmpTestPusher::Now() - begin) / 1e9;
        mbps.push_back(10.0 * media.size() / seconds / 1e6);
        if (out < 10LL * media.size() / 2)
            std::printf("gate: the push was not passed on (%lld bytes out)\n", static_cast<long long>(out));
    }
    const double tinyMedian = Percentile(tinyMs, 0.5), rate = Percentile(mbps, 0.5);
    std::printf("gate: 256 KiB of 1-byte chunks before publish in one read: median %.2f ms (of 5)\n", tinyMedian);
    std::printf("gate: accepted push in 256 KiB reads: median %.0f MB/s (of 3; a 1080p phone sends ~1 MB/s)\n", rate);
    return QJsonObject{{"tiny_chunks_ms", tinyMedian}, {"accepted_mb_per_s", rate}};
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

    if (mode == QLatin1String("gate")) {
        const QJsonObject gate = Gate();
        if (!json.isEmpty()) {
            QFile out(json);
            if (out.open(QIODevice::WriteOnly))
                out.write(QJsonDocument(QJsonObject{{"gate", gate}}).toJson());
        }
        return 0;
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
