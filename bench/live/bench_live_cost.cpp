// The cost of going live in velmar_host: a moving 1280x720 scene painted 30 times a second on the
// main thread (as FrameDriver does) and handed to LivePusher, which encodes it (libx264 CBR
// 2,500 kbit/s, AAC from a private PulseAudio's monitor) and pushes it to an RTMP listener on
// loopback (in-process, counting packets only), for --seconds (20 by default).
//
// Reports:
//  - CPU of the pusher's threads (push thread, x264's threads, sound capture) as a fraction of one
//    core: every thread of the process but the main thread and the listener's, from
//    /proc/self/task/*/schedstat. Target: <= 0.6.
//  - frames sent and dropped (the encoder still busy when the next frame came), and what the
//    listener received;
//  - the time PushFrame takes on the caller's thread, p50/p99;
//  - CPU per frame sent and what it makes at 30 fps: on a machine other programs share, the pusher
//    may get less CPU than it would use, and the fraction alone then understates its cost;
//  - the main thread's frame time (painting plus PushFrame) p50/p99, first for --seconds/4 without
//    going live, then live, side by side.
//
//  - with --ffmpeg, the ffmpeg program encoding the same scene with the same settings (x264 preset,
//    zero latency, CBR and its buffer, keyframes every 2 s, no scene cuts, one x264 thread, AAC
//    128 kbit/s of silence) into the same listener, fed the painted frames at 30 fps through a pipe:
//    its CPU per frame (the whole process, from /proc/<pid>/stat) against the pusher's, as a ratio
//    (target <= 1.0). The pusher then keeps the preset asked for (no step down), like ffmpeg.
//
// Run (Release tree): bin/bench/bench_live_cost [--seconds N] [--preset P] [--kbps K] [--ffmpeg] [--json FILE]
#include "BenchScene.h"
#include "LivePusher.h"
#include "PrivateServer.h"
#include "RtmpTestListener.h"
#include "TestEnvironment.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

using benchlive::LoadAverage;
using benchlive::PaintScene;
using benchlive::Percentile;

namespace {

// CPU time of each thread of the process, in ns.
std::map<long, qint64> ThreadCpuNs()
{
    std::map<long, qint64> times;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile schedstat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (!schedstat.open(QIODevice::ReadOnly))
            continue;
        times[task.toLong()] = schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return times;
}

struct Phase {
    std::vector<double> frame_ms;
    std::vector<double> push_us;
};

/// user + system CPU of process `pid` so far, in ns (/proc/<pid>/stat); -1 when unreadable.
qint64 ProcessCpuNs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command (which may hold spaces) start after the last ')'; utime and stime
    // are fields 14 and 15, the 12th and 13th after it.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    return ticks * 1'000'000'000LL / sysconf(_SC_CLK_TCK);
}

struct FfmpegRun {
    qint64 frames = 0;
    qint64 cpu_ns = -1;
    int received = 0;
    QString error;
};

/// The ffmpeg program encoding `seconds` of the scene, painted here at 30 fps and handed over raw
/// through its standard input, with the pusher's settings, into `listener`.
FfmpegRun RunFfmpeg(RtmpTestListener* listener, int seconds, const QByteArray& preset, int kbps)
{
    FfmpegRun run;
    if (!listener->WaitListening()) {
        run.error = QStringLiteral("the listener did not listen again");
        return run;
    }
    const QString rate = QStringLiteral("%1k").arg(kbps);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-video_size",
                  "1280x720", "-framerate", "30", "-i", "pipe:0", "-f", "lavfi", "-i",
                  "anullsrc=r=48000:cl=stereo", "-map", "0:v", "-map", "1:a", "-shortest", "-sws_flags", "bilinear",
                  "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", QString::fromLatin1(preset), "-tune",
                  "zerolatency", "-b:v", rate, "-maxrate", rate, "-bufsize", rate, "-g", "60", "-keyint_min", "60",
                  "-bf", "0", "-threads", "1", "-x264-params", "scenecut=0:force-cfr=1:nal-hrd=cbr", "-c:a", "aac",
                  "-b:a", "128k", "-f", "flv", listener->Url(QStringLiteral("benchffmpeg0001"))});
    if (!ffmpeg.waitForStarted(10000)) {
        run.error = QStringLiteral("ffmpeg did not start: %1").arg(ffmpeg.errorString());
        return run;
    }
    const qint64 pid = ffmpeg.processId();
    QImage canvas(1280, 720, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer clock;
    clock.start();
    const qint64 periodNs = 1'000'000'000LL / 30;
    const qint64 cpuAtStart = ProcessCpuNs(pid);
    for (qint64 frame = 0; frame < 30LL * seconds; ++frame) {
        const qint64 waitNs = frame * periodNs - clock.nsecsElapsed();
        if (waitNs > 0)
            QThread::usleep(quint64(waitNs / 1000));
        PaintScene(&canvas, frame);
        ffmpeg.write(reinterpret_cast<const char*>(canvas.constBits()), canvas.sizeInBytes());
        while (ffmpeg.bytesToWrite() > 0 && ffmpeg.state() == QProcess::Running)
            ffmpeg.waitForBytesWritten(1000);
        if (ffmpeg.state() != QProcess::Running) {
            run.error = QStringLiteral("ffmpeg ended early (exit %1)").arg(ffmpeg.exitCode());
            return run;
        }
        ++run.frames;
    }
    const qint64 cpuAtEnd = ProcessCpuNs(pid);
    ffmpeg.closeWriteChannel();
    if (!ffmpeg.waitForFinished(30000))
        ffmpeg.kill();
    run.cpu_ns = cpuAtStart >= 0 && cpuAtEnd >= 0 ? cpuAtEnd - cpuAtStart : -1;
    run.received = listener->VideoFrames();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Seconds live (20)."),
                                     QStringLiteral("N"), QStringLiteral("20"));
    QCommandLineOption presetOption(QStringLiteral("preset"), QStringLiteral("x264 preset (veryfast)."),
                                    QStringLiteral("P"), QStringLiteral("veryfast"));
    QCommandLineOption kbpsOption(QStringLiteral("kbps"), QStringLiteral("Video kbit/s (2500)."), QStringLiteral("K"),
                                  QStringLiteral("2500"));
    QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Also write the figures as JSON."),
                                  QStringLiteral("FILE"));
    QCommandLineOption ffmpegOption(QStringLiteral("ffmpeg"),
                                    QStringLiteral("Also the ffmpeg program with the same scene and settings."));
    parser.addOptions({secondsOption, presetOption, kbpsOption, ffmpegOption, jsonOption});
    parser.process(app);
    const int seconds = std::max(2, parser.value(secondsOption).toInt());

    VelmarTest::UsePrivateEnvironment();
    VelmarTest::PrivatePulseAudio sound;
    if (!sound.IsRunning()) {
        std::fprintf(stderr, "no private PulseAudio: %s\n", qPrintable(sound.Error()));
        return 1;
    }
    sound.ExportToEnvironment();
    RtmpTestListener listener(false);
    QString error;
    if (!listener.Start(&error)) {
        std::fprintf(stderr, "no listener: %s\n", qPrintable(error));
        return 1;
    }

    LivePusher::Options options;
    options.video_kbps = parser.value(kbpsOption).toInt();
    options.x264_preset = parser.value(presetOption).toUtf8();
    const bool withFfmpeg = parser.isSet(ffmpegOption);
    options.step_down = !withFfmpeg;
    LivePusher pusher(options);
    const long mainTid = long(syscall(SYS_gettid));

    QImage canvas(1280, 720, QImage::Format_ARGB32_Premultiplied);
    qint64 frame = 0;
    Phase quiet;
    Phase live;
    Phase* phase = &quiet;
    std::map<long, qint64> cpuAtStart;
    QElapsedTimer liveClock;
    qint64 liveNs = 0;
    LiveOutputStats finalStats;
    bool failed = false;
    QObject::connect(&pusher, &LiveOutput::Failed, [&](const QString& reason, LiveOutput::Fault) {
        std::fprintf(stderr, "push failed: %s\n", qPrintable(reason));
        failed = true;
        app.quit();
    });

    // Frames at absolute 1/30 s steps, as FrameDriver schedules them.
    QElapsedTimer clock;
    clock.start();
    qint64 nextNs = 0;
    const qint64 periodNs = 1'000'000'000LL / 30;
    const qint64 quietFrames = 30LL * seconds / 4;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 start = LivePusher::NowNs();
        PaintScene(&canvas, frame);
        const qint64 painted = LivePusher::NowNs();
        pusher.PushFrame(canvas, painted);
        const qint64 pushed = LivePusher::NowNs();
        phase->frame_ms.push_back((pushed - start) / 1e6);
        if (phase == &live)
            phase->push_us.push_back((pushed - painted) / 1e3);
        ++frame;
        if (frame == quietFrames) {
            pusher.Start(listener.Url(QStringLiteral("benchkey0001")));
        }
        if (phase == &live && liveClock.elapsed() >= seconds * 1000LL) {
            const std::map<long, qint64> cpuAtEnd = ThreadCpuNs();
            liveNs = liveClock.nsecsElapsed();
            qint64 pusherCpu = 0;
            for (const auto& [tid, ns] : cpuAtEnd) {
                if (tid == mainTid || tid == listener.ThreadId())
                    continue;
                const auto before = cpuAtStart.find(tid);
                pusherCpu += ns - (before == cpuAtStart.end() ? 0 : before->second);
            }
            finalStats = pusher.Stats();
            pusher.Stop();
            const double cores = double(pusherCpu) / liveNs;
            auto show = [](const char* what, const std::vector<double>& v, const char* unit) {
                std::printf("%-34s p50 %8.3f %s   p99 %8.3f %s   (%zu samples)\n", what, Percentile(v, 50), unit,
                            Percentile(v, 99), unit, v.size());
            };
            std::printf("bench_live_cost: 1280x720 at 30 fps, x264 %s, %d kbit/s, %d s live\n",
                        options.x264_preset.constData(), options.video_kbps, seconds);
            std::printf("pusher threads' CPU                %.3f of one core (target <= 0.6)\n", cores);
            std::printf("pusher CPU per frame sent          %.2f ms (x 30 fps = %.3f of one core)\n",
                        finalStats.framesSent ? pusherCpu / 1e6 / finalStats.framesSent : 0.0,
                        finalStats.framesSent ? pusherCpu / 1e9 / finalStats.framesSent * 30 : 0.0);
            std::printf("load average at the end            %s\n", qPrintable(LoadAverage()));
            std::printf(
                "frames sent / dropped              %lld / %lld   (listener received %d, %lld bytes of video)\n",
                finalStats.framesSent, finalStats.framesDropped, listener.VideoFrames(), listener.VideoBytes());
            std::printf("pusher's last 10 s                 %.1f fps, %.0f kbit/s\n", finalStats.fps, finalStats.kbps);
            show("PushFrame on the caller's thread", live.push_us, "us");
            show("frame time, not live", quiet.frame_ms, "ms");
            show("frame time, live", live.frame_ms, "ms");
            std::printf("encoder step at the end            %s (%s)\n", qUtf8Printable(finalStats.encoderStepText),
                        withFfmpeg ? "steps off: the preset asked for" : "steps on");
            const double oursMs = finalStats.framesSent ? pusherCpu / 1e6 / finalStats.framesSent : 0.0;
            double ffmpegMs = 0;
            if (withFfmpeg) {
                const FfmpegRun ff = RunFfmpeg(&listener, seconds, options.x264_preset, options.video_kbps);
                if (!ff.error.isEmpty() || ff.cpu_ns < 0 || ff.frames == 0) {
                    std::fprintf(stderr, "ffmpeg: %s\n", qPrintable(ff.error));
                    failed = true;
                } else {
                    ffmpegMs = ff.cpu_ns / 1e6 / ff.frames;
                    std::printf("ffmpeg program CPU per frame       %.2f ms (%lld frames fed, listener received %d)\n",
                                ffmpegMs, ff.frames, ff.received);
                    std::printf("CPU per frame, pusher / ffmpeg     %.2f (target <= 1.0)\n", oursMs / ffmpegMs);
                    std::printf("load average after ffmpeg          %s\n", qPrintable(LoadAverage()));
                }
            }
            if (parser.isSet(jsonOption)) {
                QJsonObject json{{"seconds", seconds},
                                 {"preset", QString::fromUtf8(options.x264_preset)},
                                 {"video_kbps", options.video_kbps},
                                 {"pusher_cpu_cores", cores},
                                 {"frames_sent", finalStats.framesSent},
                                 {"frames_dropped", finalStats.framesDropped},
                                 {"frames_received", listener.VideoFrames()},
                                 {"fps", finalStats.fps},
                                 {"kbps", finalStats.kbps},
                                 {"pushframe_us_p50", Percentile(live.push_us, 50)},
                                 {"pushframe_us_p99", Percentile(live.push_us, 99)},
                                 {"frame_ms_p99_quiet", Percentile(quiet.frame_ms, 99)},
                                 {"frame_ms_p99_live", Percentile(live.frame_ms, 99)},
                                 {"cpu_ms_per_frame", oursMs},
                                 {"ffmpeg_cpu_ms_per_frame", ffmpegMs},
                                 {"cpu_ratio_to_ffmpeg", ffmpegMs > 0 ? oursMs / ffmpegMs : 0.0}};
                QFile file(parser.value(jsonOption));
                if (file.open(QIODevice::WriteOnly))
                    file.write(QJsonDocument(json).toJson());
            }
            app.quit();
            return;
        }
        nextNs += periodNs;
        timer.start(int(std::max<qint64>(0, (nextNs - clock.nsecsElapsed()) / 1'000'000)));
    });
    QObject::connect(&pusher, &LiveOutput::Connected, [&] {
        // The window starts once the push is up; the first frame opens the encoders inside it.
        cpuAtStart = ThreadCpuNs();
        liveClock.start();
        phase = &live;
    });
    timer.start(0);
    app.exec();
    return failed ? 1 : 0;
}
