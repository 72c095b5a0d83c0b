#include "LivePusher.h"

#include "AudioFeed.h"
#include "BackgroundThread.h"
#include "FfmpegLog.h"
#include "FlvPublisher.h"
#include "HostLog.h"
#include "LivePush.h"
#include "VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QMetaObject>

#include <chrono>

Q_LOGGING_CATEGORY(lcLive, "velmar.live", QtInfoMsg)

struct LivePusher::Run {
    quint64 id = 0;
    QString url;
    QString key; ///< the stream key as the session gave it (StreamKey), never read out of `url`
    Options options;
    SentHook sent_hook;
    std::atomic<bool> stopping{false};
};

namespace {

struct PacketList {
    std::vector<AVPacket*> packets;
    ~PacketList() { Clear(); }
    void Clear()
    {
        for (AVPacket*& packet : packets)
            av_packet_free(&packet);
        packets.clear();
    }
};

} // namespace

LivePusher::LivePusher(QObject* parent)
    : LivePusher(Options(), parent)
{
}

LivePusher::LivePusher(Options options, QObject* parent)
    : LiveOutput(parent)
    , options_(std::move(options))
{
}

LivePusher::~LivePusher()
{
    Stop();
}

qint64 LivePusher::NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LivePusher::SetOptions(const Options& options)
{
    options_ = options;
}

void LivePusher::SetSentHook(SentHook hook)
{
    sent_hook_ = std::move(hook);
}

void LivePusher::Start(const QString& pushUrl)
{
    Stop();
    auto run = std::make_shared<Run>();
    static std::atomic<quint64> runs{0};
    run->id = ++runs;
    run->url = pushUrl;
    run->key = StreamKey();
    run->options = options_;
    run->sent_hook = sent_hook_;
    {
        std::lock_guard<std::mutex> guard(stats_lock_);
        stats_ = LiveOutputStats();
        rates_ = RateWindow();
        frames_dropped_ = 0;
    }
    run_ = run;
    run_id_ = run->id;
    qCInfo(lcLive) << "LivePusher::Start" << LivePush::Shown(MaskedUrl(pushUrl), run->key);
    thread_ = std::thread(&LivePusher::RunPush, this, run);
}

void LivePusher::Stop()
{
    if (!thread_.joinable())
        return;
    run_->stopping = true;
    mailbox_.Close();
    thread_.join();
    run_.reset();
    live_ = false;
    const bool reported = run_id_ == 0; // its Failed was handled already
    run_id_ = 0;
    if (!reported) {
        qCInfo(lcLive) << "LivePusher::Stop: stopped";
        emit Stopped();
    }
}

LiveOutputStats LivePusher::Stats() const
{
    std::lock_guard<std::mutex> guard(stats_lock_);
    LiveOutputStats stats = stats_;
    const qint64 now = NowNs();
    stats.fps = rates_.Fps(now);
    stats.kbps = rates_.Kbps(now);
    stats.framesDropped = frames_dropped_.load();
    return stats;
}

void LivePusher::PushFrame(const QImage& canvas, qint64 composedNs)
{
    if (!live_.load() || canvas.isNull())
        return;
    const FrameMailbox::Posted posted = mailbox_.Post({canvas, composedNs < 0 ? NowNs() : composedNs});
    if (posted == FrameMailbox::Posted::Replaced)
        ++frames_dropped_;
}

void LivePusher::Report(quint64 runId, std::function<void()> what)
{
    QMetaObject::invokeMethod(
        this,
        [this, runId, what = std::move(what)] {
            if (runId == run_id_)
                what();
        },
        Qt::QueuedConnection);
}

void LivePusher::HandleFailure(quint64 runId, const QString& reason, LiveOutput::Fault kind)
{
    // The push thread reports its failure as its last act, so this join does not wait.
    if (thread_.joinable())
        thread_.join();
    run_.reset();
    live_ = false;
    run_id_ = 0;
    HostLogFailure("LivePusher::Start %s (%s)", qPrintable(reason), qPrintable(FaultName(kind)));
    emit Failed(reason, kind);
}

// The push thread: connect, then encode and write until stopped or broken. Ends by reporting a
// failure, if any, once everything it opened is closed.
void LivePusher::RunPush(std::shared_ptr<Run> run)
{
    LowerCurrentThreadPriority();
    // Whatever FFmpeg says about the address stays free of the key.
    const QByteArray key = run->key.toUtf8();
    FfmpegLog::Hide(key);
    FlvPublisher::Failure failure;
    bool failed = false;
    {
        FlvPublisher publisher(&run->stopping);
        if (!publisher.Open(run->url, run->key, run->options.connect_timeout_ms, &failure)) {
            failed = !run->stopping.load();
        } else {
            mailbox_.Reopen();
            live_ = true;
            const quint64 id = run->id;
            Report(id, [this, url = LivePush::Shown(MaskedUrl(run->url), run->key)] {
                qCInfo(lcLive) << "LivePusher: publishing to" << url;
                emit Connected();
            });

            VideoEncoder video;
            AudioEncoder audio;
            std::unique_ptr<AudioFeed> feed;
            int videoIndex = -1;
            int audioIndex = -1;
            qint64 firstComposedNs = 0;
            qint64 audioStartNs = 0;
            qint64 lastPtsMs = -1;
            qint64 bytesCounted = 0;
            PacketList out;
            std::vector<int16_t> samples;
            QString error;

            // Frames and bytes written so far into the stats, before anyone is told a frame went out.
            auto account = [&](int framesSent) {
                const qint64 bytes = publisher.BytesWritten();
                std::lock_guard<std::mutex> guard(stats_lock_);
                stats_.framesSent += framesSent;
                stats_.bytesSent = bytes;
                rates_.Add(NowNs(), framesSent, bytes - bytesCounted);
                bytesCounted = bytes;
            };
            auto writeAll = [&](int index, const AVCodecContext* codec) {
                for (AVPacket* packet : out.packets) {
                    if (!publisher.Write(packet, index, codec, &failure))
                        return false;
                }
                out.Clear();
                return true;
            };

            while (!run->stopping.load()) {
                PushedFrame frame;
                const bool got = mailbox_.Take(&frame, 20);
                if (run->stopping.load())
                    break;
                if (videoIndex < 0) {
                    if (!got)
                        continue;
                    // The first picture fixes the pushed size (even, as 4:2:0 needs).
                    VideoEncoder::Settings settings;
                    settings.width = frame.image.width() & ~1;
                    settings.height = frame.image.height() & ~1;
                    settings.fps = run->options.fps;
                    settings.kbps = run->options.video_kbps;
                    settings.preset = run->options.x264_preset;
                    if (settings.width < 2 || settings.height < 2) {
                        failure = {Other, QStringLiteral("a picture of %1x%2 cannot be pushed")
                                              .arg(frame.image.width())
                                              .arg(frame.image.height())};
                        failed = true;
                        break;
                    }
                    if (!video.Open(settings, &error) || !audio.Open(run->options.audio_kbps, true, &error)) {
                        failure = {Other, error};
                        failed = true;
                        break;
                    }
                    videoIndex = publisher.AddStream(video.Context());
                    audioIndex = publisher.AddStream(audio.Context());
                    if (videoIndex < 0 || audioIndex < 0 || !publisher.WriteHeader(&failure)) {
                        if (videoIndex < 0 || audioIndex < 0)
                            failure = {Other, QStringLiteral("out of memory")};
                        failed = !run->stopping.load();
                        break;
                    }
                    firstComposedNs = frame.composed_ns;
                    feed = std::make_unique<AudioFeed>(run->options.audio_source, [this, id](const QString& why) {
                        Report(id, [why] {
                            HostLogFailure("LivePusher::Start %s: the stream carries silence", qPrintable(why));
                        });
                    });
                    feed->Start();
                    audioStartNs = NowNs();
                    std::lock_guard<std::mutex> guard(stats_lock_);
                    stats_.width = settings.width;
                    stats_.height = settings.height;
                    rates_.Start(audioStartNs);
                }
                if (got) {
                    // Composition time on the stream's clock; never backwards, never twice the same.
                    const qint64 composedNs = frame.composed_ns;
                    const qint64 ptsMs = std::max(lastPtsMs + 1, (composedNs - firstComposedNs) / 1'000'000);
                    lastPtsMs = ptsMs;
                    if (!video.Encode(std::move(frame.image), ptsMs, &out.packets, &error)) {
                        failure = {Other, error};
                        failed = true;
                        break;
                    }
                    const int framesSent = int(out.packets.size());
                    if (!writeAll(videoIndex, video.Context())) {
                        failed = !run->stopping.load();
                        break;
                    }
                    account(framesSent);
                    if (run->sent_hook)
                        run->sent_hook(composedNs, NowNs());
                }
                samples.clear();
                feed->TakeDue(NowNs() - audioStartNs, &samples);
                if (!samples.empty()) {
                    if (!audio.Feed(samples.data(), int(samples.size() / 2), &out.packets, &error)) {
                        failure = {Other, error};
                        failed = true;
                        break;
                    }
                    if (!writeAll(audioIndex, audio.Context())) {
                        failed = !run->stopping.load();
                        break;
                    }
                }
                account(0);
            }
            live_ = false;
            mailbox_.Close();
            feed.reset();
        }
    }
    FfmpegLog::Forget(key);
    if (failed)
        Report(run->id,
               [this, id = run->id, reason = failure.reason, kind = failure.kind] { HandleFailure(id, reason, kind); });
}
