// Does the show hold while the streamer's computer is busy? A moving 1280x720 scene painted 30
// times a second on the main thread (as FrameDriver does) and pushed by LivePusher (libx264 CBR
// 2,500 kbit/s, AAC) into the simulator's ingest (SimIngest, which decodes it), with a CPU hog on
// every core: busy threads of this program at normal priority, started once the push is up, as a
// game that takes every core would be. The scene flashes white for 100 ms every second and the
// sound (a simulated sound card handing over 10 ms fragments in real time) beeps at the same
// instants, so the ingest measures the A/V offset as it goes.
//
// Reports, over --seconds (60) live:
//  - at the ingest: frames per second over the whole push and the last 10 s, the longest gap
//    between arriving pictures and the stalls (> 500 ms), the metadata's rates, timestamp steps off
//    the rate, the longest keyframe interval, decode errors;
//  - the pusher's frames sent, dropped and repeated, and every encoder step it took (its Warning);
//  - the A/V offset at the start and at the end, its range over the run and the drift (end - start).
// Goal: 30 fps kept or a step down said, no gap over 200 ms, |offset| <= 20 ms, drift <= 10 ms.
//
// Run (Release tree): bin/bench/bench_live_hold [--seconds N] [--hog-threads N] [--preset P] [--json FILE]
// --hog-threads 0: no hog (the A/V offset over a long run on an ordinary machine).
#include "BenchBeep.h"
#include "BenchScene.h"
#include "LivePusher.h"
#include "SimIngest.h"
#include "TestEnvironment.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using benchlive::BeepCapture;
using benchlive::LoadAverage;
using benchlive::PaintScene;

namespace {

constexpr qint64 kSecondNs = 1'000'000'000LL;

/// Busy threads at normal priority, one per core asked for, until destroyed.
class CpuHog {
public:
    explicit CpuHog(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                volatile quint64 x = 1;
                while (!stop_.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            });
    }
    ~CpuHog()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Seconds live (60)."),
                                     QStringLiteral("N"), QStringLiteral("60"));
    QCommandLineOption hogOption(QStringLiteral("hog-threads"),
                                 QStringLiteral("Busy threads at normal priority (the number of cores; 0: none)."),
                                 QStringLiteral("N"), QString::number(std::max(1u, std::thread::hardware_concurrency())));
    QCommandLineOption presetOption(QStringLiteral("preset"), QStringLiteral("x264 preset (veryfast)."),
                                    QStringLiteral("P"), QStringLiteral("veryfast"));
    QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Also write the figures as JSON."),
                                  QStringLiteral("FILE"));
    parser.addOptions({secondsOption, hogOption, presetOption, jsonOption});
    parser.process(app);
    const int seconds = std::max(5, parser.value(secondsOption).toInt());
    const int hogThreads = std::max(0, parser.value(hogOption).toInt());

    VelmarTest::UsePrivateEnvironment();
    SimIngest::QuietFfmpegLog();
    SimIngest ingest;
    if (!ingest.Start()) {
        std::fprintf(stderr, "the ingest could not listen\n");
        return 1;
    }
    const QByteArray key = "benchhold0123456789abcdef0123456";
    ingest.SetKey(key);

    // The show's clock: slot n at base + n/30 s; beeps (and flashes) every 30 slots from slot 90 on,
    // on the slots' own times (a beep between two slots would show its flash a slot late).
    const qint64 base = LivePusher::NowNs();
    const qint64 periodNs = kSecondNs / 30;
    const qint64 beepsFrom = base + 90 * periodNs;
    const qint64 beepEvery = 30 * periodNs;

    LivePusher::Options options;
    options.x264_preset = parser.value(presetOption).toUtf8();
    options.audio_capture = [=](QString*) { return std::make_unique<BeepCapture>(beepsFrom, beepEvery); };
    LivePusher pusher(options);
    pusher.SetStreamKey(QString::fromLatin1(key));

    std::unique_ptr<CpuHog> hog;
    QStringList steps;
    int stepsDown = 0;
    int stepsUp = 0;
    bool failed = false;
    qint64 liveFromNs = -1;
    double offsetMin = 1e9;
    double offsetMax = -1e9;
    int pairsSeen = 0;
    QObject::connect(&pusher, &LiveOutput::Failed, [&](const QString& reason, LiveOutput::Fault) {
        std::fprintf(stderr, "push failed: %s\n", qPrintable(reason));
        failed = true;
        app.quit();
    });
    QObject::connect(&pusher, &LiveOutput::Warning, [&](const QString& text) {
        const qint64 at = LivePusher::NowNs() - liveFromNs;
        steps << QStringLiteral("%1 s: %2").arg(at / 1e9, 0, 'f', 1).arg(text);
        (text.startsWith(QStringLiteral("编码过载")) ? stepsDown : stepsUp) += 1;
    });
    QObject::connect(&pusher, &LiveOutput::Connected, [&] {
        liveFromNs = LivePusher::NowNs();
        if (hogThreads > 0)
            hog = std::make_unique<CpuHog>(hogThreads);
    });

    QImage canvas(1280, 720, QImage::Format_ARGB32_Premultiplied);
    qint64 slot = 0;
    QTimer frames;
    frames.setSingleShot(true);
    frames.setTimerType(Qt::PreciseTimer);
    QTimer sampler; // the offset's range, read as each new pair comes
    sampler.setInterval(250);
    auto sample = [&] {
        const IngestFiguresSnapshot f = ingest.Figures();
        if (f.syncPairs > pairsSeen) {
            pairsSeen = f.syncPairs;
            offsetMin = std::min(offsetMin, f.avOffsetLastMs);
            offsetMax = std::max(offsetMax, f.avOffsetLastMs);
        }
    };
    QObject::connect(&sampler, &QTimer::timeout, sample);
    QObject::connect(&frames, &QTimer::timeout, [&] {
        // The slot due now (a late timer skips to it: the host composes the newest state).
        const qint64 now = LivePusher::NowNs();
        slot = std::max(slot, (now - base) / periodNs);
        const qint64 at = base + slot * periodNs;
        if (BeepCapture::Flashing(at, beepsFrom, beepEvery)) {
            canvas.fill(Qt::white);
        } else {
            PaintScene(&canvas, slot);
            QPainter(&canvas).fillRect(canvas.rect(), QColor(0, 0, 0, 170)); // dark, for the flash to show
        }
        pusher.PushFrame(canvas, at);
        if (liveFromNs >= 0 && now - liveFromNs >= seconds * kSecondNs) {
            app.quit();
            return;
        }
        ++slot;
        frames.start(int(std::max<qint64>(0, (base + slot * periodNs - LivePusher::NowNs()) / 1'000'000)));
    });
    frames.start(0);
    sampler.start();
    pusher.Start(ingest.AppUrl() + QLatin1Char('/') + QString::fromLatin1(key));
    app.exec();
    const QString load = LoadAverage();
    hog.reset();
    const LiveOutputStats stats = pusher.Stats();
    pusher.Stop();
    for (int i = 0; i < 1000 && ingest.Pushing(); ++i) { // the ingest sees the end within ~100 ms
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    sample();
    if (failed)
        return 1;

    const IngestFiguresSnapshot f = ingest.Figures();
    const IngestFiguresSnapshot::Push push = f.connections.value(f.connections.size() - 1);
    const double pushFps = push.durationMs > 0 ? push.frames * 1000.0 / push.durationMs : 0;
    QStringList rates;
    for (double r : f.framerates)
        rates << QString::number(r, 'g', 4);
    const double drift = f.avOffsetLastMs - f.avOffsetMs;
    std::printf("bench_live_hold: 1280x720 at 30 fps, x264 %s, %d kbit/s, %d s live, CPU hog: %d busy thread(s) "
                "at normal priority on %u core(s)\n",
                options.x264_preset.constData(), options.video_kbps, seconds, hogThreads,
                std::thread::hardware_concurrency());
    std::printf("load average at the end            %s\n", qPrintable(load));
    std::printf("ingest: fps over the push          %.2f (last 10 s %.1f), %lld frames in %.1f s\n", pushFps, f.fps,
                push.frames, push.durationMs / 1000.0);
    std::printf("ingest: longest gap, stalls        %lld ms, %d over 500 ms (goal: no gap over 200 ms)\n",
                f.longestGapMs, f.stalls);
    std::printf("ingest: metadata rates             %s; timestamps %lld..%lld ms apart, %lld off the rate; "
                "keyframes at most %lld ms apart; %lld decode errors\n",
                qPrintable(rates.join(QStringLiteral(" -> "))), f.stepMinMs, f.stepMaxMs, f.unevenSteps,
                f.keyIntervalMaxMs, f.decodeErrors);
    std::printf("pusher: frames sent/dropped/repeated %lld / %lld / %lld, final step \"%s\"\n", stats.framesSent,
                stats.framesDropped, stats.framesRepeated, qUtf8Printable(stats.encoderStepText));
    std::printf("encoder steps taken                %d down, %d up\n", stepsDown, stepsUp);
    for (const QString& s : steps)
        std::printf("  %s\n", qUtf8Printable(s));
    std::printf("A/V offset (+ = sound late)        %.1f ms at the start, %.1f ms at the end, %.1f..%.1f ms over "
                "%d pairs, drift %.1f ms (goal: |offset| <= 20, drift <= 10)\n",
                f.avOffsetMs, f.avOffsetLastMs, pairsSeen ? offsetMin : 0.0, pairsSeen ? offsetMax : 0.0,
                f.syncPairs, drift);
    if (parser.isSet(jsonOption)) {
        QJsonObject json{{"seconds", seconds},
                         {"hog_threads", hogThreads},
                         {"preset", QString::fromUtf8(options.x264_preset)},
                         {"load", load},
                         {"ingest_fps_push", pushFps},
                         {"ingest_fps_last10s", f.fps},
                         {"longest_gap_ms", f.longestGapMs},
                         {"stalls", f.stalls},
                         {"frames_sent", stats.framesSent},
                         {"frames_dropped", stats.framesDropped},
                         {"frames_repeated", stats.framesRepeated},
                         {"steps_down", stepsDown},
                         {"steps_up", stepsUp},
                         {"steps", QJsonArray::fromStringList(steps)},
                         {"final_step", stats.encoderStepText},
                         {"av_offset_start_ms", f.avOffsetMs},
                         {"av_offset_end_ms", f.avOffsetLastMs},
                         {"av_offset_min_ms", pairsSeen ? offsetMin : 0.0},
                         {"av_offset_max_ms", pairsSeen ? offsetMax : 0.0},
                         {"av_drift_ms", drift},
                         {"sync_pairs", f.syncPairs},
                         {"ingest", f.Json()}};
        QFile file(parser.value(jsonOption));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(json).toJson());
    }
    return 0;
}
