/*
 * Runs a live push on a thread of its own. Start copies the options, hook and key into a shared
 * Run record and launches RunPush, which connects through FlvPublisher, takes pictures from the
 * mailbox, places them on the FramePacer's grid, encodes them and the AudioFeed's samples, and
 * writes the packets. Results reach the GUI thread only through Report, which queues a call and
 * drops it when the run id it carries is no longer current. Stop and HandleFailure both join the
 * thread and clear run_ and run_id_; StepIfNeeded swaps in a reopened encoder mid-stream.
 */
#include "LivePusher.h"

#include "AudioFeed.h"
#include "EncoderSteps.h"
#include "FfmpegLog.h"
#include "FlvPublisher.h"
#include "FramePacer.h"
#include "HostLog.h"
#include "LivePush.h"
#include "VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QMetaObject>

#include <chrono>
#include <cstring>

Q_LOGGING_CATEGORY(lcLive, "velmar.live", QtInfoMsg)

struct LivePusher::Run {
    // Taken from a process-wide counter that starts at 1, so a run_id_ of 0 means no run whose
    // reports count.
    quint64 id = 0;
    QString url;
    QString key; ///< the stream key as the session gave it (StreamKey), never read out of `url`
    Options options;
    SentHook sent_hook;
    // Set by Stop; read by the push loop and by FlvPublisher, which is handed its address.
    std::atomic<bool> stopping{false};
};

namespace {

// Owns the encoders' output packets between encode and write; the destructor frees any packets
// still held when the loop breaks out.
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
    // Joins the push thread so that it cannot outlive the object it calls into.
    Stop();
}

qint64 LivePusher::NowNs()
{
    // steady_clock, so the times never jump with the wall clock and their differences stay valid
    // for the pacer and the rates.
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
    // One push at a time: an earlier one is ended, and its Stopped emitted, before the new run is
    // built.
    Stop();
    auto run = std::make_shared<Run>();
    static std::atomic<quint64> runs{0};
    run->id = ++runs;
    run->url = pushUrl;
    run->key = StreamKey();
    // The run keeps its own options and hook, so SetOptions or SetSentHook after this affect only
    // the next Start.
    run->options = options_;
    run->sent_hook = sent_hook_;
    {
        // Reset under the lock because Stats may be read on another thread.
        std::lock_guard<std::mutex> guard(stats_lock_);
        stats_ = LiveOutputStats();
        rates_ = RateWindow();
        frames_dropped_ = 0;
    }
    run_ = run;
    run_id_ = run->id;
    qCInfo(lcLive) << "LivePusher::Start" << LivePush::Shown(MaskedUrl(pushUrl), run->key);
    // The thread holds its own reference to the run, apart from run_.
    thread_ = std::thread(&LivePusher::RunPush, this, run);
}

void LivePusher::Stop()
{
    // Nothing was started, or HandleFailure already joined the thread: nothing to stop and no
    // Stopped to emit.
    if (!thread_.joinable())
        return;
    // The flag goes first: the join below waits until the push thread sees it, in its loop or
    // inside FlvPublisher's waits.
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
    // The rates are computed at the moment of reading, so they fall once writes stop;
    // framesDropped comes from the atomic kept outside stats_.
    stats.fps = rates_.Fps(now);
    stats.kbps = rates_.Kbps(now);
    stats.framesDropped = frames_dropped_.load();
    return stats;
}

void LivePusher::PushFrame(const QImage& canvas, qint64 composedNs)
{
    // live_ is only true from the connect until the push loop ends, so earlier and later frames
    // are not queued.
    if (!live_.load() || canvas.isNull())
        return;
    const FrameMailbox::Posted posted = mailbox_.Post({canvas, composedNs < 0 ? NowNs() : composedNs});
    // A post that replaces a frame the push thread had not taken yet counts that frame as dropped.
    if (posted == FrameMailbox::Posted::Replaced)
        ++frames_dropped_;
}

void LivePusher::Report(quint64 runId, std::function<void()> what)
{
    // The lambda runs on this object's thread through the event loop; comparing runId with run_id_
    // there drops reports of a run that Stop or HandleFailure already ended or a later Start
    // replaced.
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
    // Clearing run_id_ makes any later report of this run a no-op.
    run_.reset();
    live_ = false;
    run_id_ = 0;
    HostLogFailure("LivePusher::Start %s (%s)", qPrintable(reason), qPrintable(FaultName(kind)));
    emit Failed(reason, kind);
}

namespace {

/// A copy of the encoder's parameter sets on `packet`, so the muxer sends the stream's new header
/// (an encoder opened anew mid-stream may change them).
bool AttachExtradata(AVPacket* packet, const AVCodecContext* codec)
{
    // No parameter sets is not an error: the packet goes out unchanged.
    if (!codec->extradata || codec->extradata_size <= 0)
        return true;
    uint8_t* side = av_packet_new_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, size_t(codec->extradata_size));
    // A null side buffer means the allocation failed; the caller reports it as out of memory.
    if (!side)
        return false;
    memcpy(side, codec->extradata, size_t(codec->extradata_size));
    return true;
}

} // namespace

// The push thread: connect, then encode and write until stopped or broken. Ends by reporting a
// failure, if any, once everything it opened is closed.
void LivePusher::RunPush(std::shared_ptr<Run> run)
{
    // Whatever FFmpeg says about the address stays free of the key.
    const QByteArray key = run->key.toUtf8();
    // Registered before Open so that connect-time log lines are masked too; Forget undoes it only
    // after every FFmpeg object of this run was closed.
    FfmpegLog::Hide(key);
    FlvPublisher::Failure failure;
    bool failed = false;
    {
        // The scope closes the publisher, and with it the connection, before the key is forgotten
        // and before a failure is reported.
        FlvPublisher publisher(&run->stopping);
        if (!publisher.Open(run->url, run->key, run->options.connect_timeout_ms, &failure)) {
            // A connect cut short by Stop is not a failure, since Stop emits Stopped itself.
            failed = !run->stopping.load();
        } else {
            // The mailbox is reopened after a successful connect because the previous run's end
            // closed it; then live_ lets PushFrame post.
            mailbox_.Reopen();
            live_ = true;
            const quint64 id = run->id;
            Report(id, [this, url = LivePush::Shown(MaskedUrl(run->url), run->key)] {
                qCInfo(lcLive) << "LivePusher: publishing to" << url;
                emit Connected();
            });

            auto video = std::make_unique<VideoEncoder>();
            AudioEncoder audio;
            std::unique_ptr<AudioFeed> feed;
            std::unique_ptr<FramePacer> pacer;
            std::unique_ptr<EncoderSteps> steps;
            VideoEncoder::Settings settings;
            int videoIndex = -1;
            int audioIndex = -1;
            qint64 showStartNs = 0;
            qint64 droppedSeen = 0;
            qint64 bytesCounted = 0;
            bool newHeader = false;
            double newRate = 0; // a frame rate the metadata must announce before the next picture
            qint64 pictures = 0;
            PacketList out;
            std::vector<int16_t> samples;
            QString error;

            // Frames and bytes written so far into the stats, before anyone is told a frame went out.
            auto account = [&](int framesSent, int repeated) {
                const qint64 bytes = publisher.BytesWritten();
                std::lock_guard<std::mutex> guard(stats_lock_);
                stats_.framesSent += framesSent;
                stats_.framesRepeated += repeated;
                stats_.bytesSent = bytes;
                // The rate window gets only the bytes since the last call: totals of 1000 and then
                // 1600 add 600.
                rates_.Add(NowNs(), framesSent, bytes - bytesCounted);
                bytesCounted = bytes;
            };
            auto writeAll = [&](int index, const AVCodecContext* codec) {
                for (AVPacket* packet : out.packets) {
                    // The metadata with the new rate goes just before the first video packet after
                    // a step, stamped in milliseconds at that packet's dts, or its pts when dts is
                    // unset.
                    if (newRate > 0 && index == videoIndex) {
                        const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
                        const qint64 atMs = av_rescale_q(dts, codec->time_base, AVRational{1, 1000});
                        if (!publisher.WriteMetadata(newRate, codec, audio.Context(), atMs, &failure))
                            return false;
                        newRate = 0;
                    }
                    // Only the first video packet after a step carries the new parameter sets.
                    if (newHeader && index == videoIndex) {
                        newHeader = false;
                        if (!AttachExtradata(packet, codec)) {
                            failure = {Other, QStringLiteral("out of memory")};
                            return false;
                        }
                    }
                    if (!publisher.Write(packet, index, codec, &failure))
                        return false;
                }
                // Cleared only after every packet was written; after a failure the packets stay
                // until out is destroyed.
                out.Clear();
                return true;
            };
            // One picture (or a repeat of the last) into slot `slot`; counts its encode time.
            auto encodeSlot = [&](QImage image, qint64 slot, bool repeat) {
                const qint64 began = NowNs();
                const bool ok = repeat ? video->EncodeAgain(slot, &out.packets, &error)
                                       : video->Encode(std::move(image), slot, &out.packets, &error);
                if (!ok) {
                    failure = {Other, error};
                    return false;
                }
                const qint64 ended = NowNs();
                // Packets, not pictures, are counted as frames sent: an encode call may return
                // none or several.
                const int framesSent = int(out.packets.size());
                if (!writeAll(videoIndex, video->Context()))
                    return false;
                account(framesSent, repeat ? 1 : 0);
                // Taken before writing, so it measures encoding alone; StepIfNeeded hands it to
                // EncoderSteps as the load.
                encodeNs_ = ended - began;
                return true;
            };

            while (!run->stopping.load()) {
                PushedFrame frame;
                // The bounded wait keeps the loop turning, to see the stop flag and take due sound
                // even when no picture comes.
                const bool got = mailbox_.Take(&frame, 20);
                // Checked again because Stop may have come during the wait.
                if (run->stopping.load())
                    break;
                // videoIndex stays -1 until the streams exist, so this block runs once, on the
                // first picture taken.
                if (videoIndex < 0) {
                    if (!got)
                        continue;
                    // The first picture fixes the pushed size (even, as 4:2:0 needs).
                    settings.width = frame.image.width() & ~1;
                    // Clearing the low bit rounds down to even: a 1281x721 picture is pushed as
                    // 1280x720.
                    settings.height = frame.image.height() & ~1;
                    // fps is at least 1; grid_fps keeps this first rate, which StepIfNeeded
                    // divides for every later step.
                    settings.fps = std::max(1, run->options.fps);
                    settings.grid_fps = settings.fps;
                    settings.kbps = run->options.video_kbps;
                    settings.preset = run->options.x264_preset;
                    if (settings.width < 2 || settings.height < 2) {
                        failure = {Other, QStringLiteral("a picture of %1x%2 cannot be pushed")
                                              .arg(frame.image.width())
                                              .arg(frame.image.height())};
                        failed = true;
                        break;
                    }
                    if (!video->Open(settings, &error) || !audio.Open(run->options.audio_kbps, true, &error)) {
                        failure = {Other, error};
                        failed = true;
                        break;
                    }
                    videoIndex = publisher.AddStream(video->Context());
                    audioIndex = publisher.AddStream(audio.Context());
                    // AddStream gives a negative index on failure, reported as out of memory;
                    // otherwise WriteHeader's own failure stands.
                    if (videoIndex < 0 || audioIndex < 0 || !publisher.WriteHeader(&failure)) {
                        if (videoIndex < 0 || audioIndex < 0)
                            failure = {Other, QStringLiteral("out of memory")};
                        failed = !run->stopping.load();
                        break;
                    }
                    // The show starts when its first picture was composed: the picture's and the
                    // sound's timestamps both count from here. The AAC encoder's priming decodes
                    // first, so the first sample fed is heard that much after the show's start.
                    showStartNs = frame.composed_ns;
                    pacer = std::make_unique<FramePacer>(settings.fps, showStartNs);
                    steps = std::make_unique<EncoderSteps>(settings.preset, settings.fps, NowNs());
                    feed = std::make_unique<AudioFeed>(
                        run->options.audio_source,
                        [this, id](const QString& why) {
                            Report(id, [why] {
                                HostLogFailure("LivePusher::Start %s: the stream carries silence", qPrintable(why));
                            });
                        },
                        run->options.audio_capture);
                    feed->Start(showStartNs + audio.PrimingNs());
                    // Drops from before the stream started are not passed on to the pacer as fresh
                    // drops.
                    droppedSeen = frames_dropped_.load();
                    std::lock_guard<std::mutex> guard(stats_lock_);
                    stats_.width = settings.width;
                    stats_.height = settings.height;
                    stats_.encoderStepText = steps->Describe(0);
                    rates_.Start(NowNs());
                }
                if (got) {
                    const qint64 dropped = frames_dropped_.load();
                    // The second argument tells the pacer whether any frame was dropped since the
                    // last placement.
                    const FramePacer::Placement place = pacer->Place(frame.composed_ns, dropped != droppedSeen);
                    droppedSeen = dropped;
                    // Slots left empty are not counted again: the pictures that would have filled
                    // them were counted as dropped when they gave way in the mailbox.
                    if (place.slot < 0) {
                        ++frames_dropped_; // its slot went out already
                    } else {
                        bool ok = true;
                        // Repeats and skipped slots lie just before place.slot on the grid: with
                        // Step 10, slot 100, 2 repeats and 1 skipped, the start is 70, repeats go
                        // into 70 and 80, slot 90 stays empty and the picture goes into 100.
                        qint64 slot = place.slot - qint64(place.repeats + place.skipped) * pacer->Step();
                        for (int i = 0; ok && i < place.repeats; ++i, slot += pacer->Step())
                            ok = encodeSlot(QImage(), slot, true);
                        if (ok)
                            ok = encodeSlot(std::move(frame.image), place.slot, false);
                        if (!ok) {
                            failed = !run->stopping.load();
                            break;
                        }
                        // Runs on the push thread once the picture and its repeats were written.
                        if (run->sent_hook)
                            run->sent_hook(frame.composed_ns, NowNs());
                        ++pictures;
                        // StepIfNeeded may replace the encoder and change settings; its failure is
                        // reported even while stopping.
                        if (run->options.step_down
                            && !StepIfNeeded(run, pictures, place.skipped, settings, &video, pacer.get(), steps.get(),
                                             &newHeader, &newRate, &failure)) {
                            failed = true;
                            break;
                        }
                    }
                }
                samples.clear();
                feed->TakeDue(NowNs(), &samples);
                if (!samples.empty()) {
                    // The samples come as interleaved pairs, so half their number is passed to
                    // Feed.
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
                // Called on every turn so the bytes written for sound and the rate window advance
                // even without pictures.
                account(0, 0);
            }
            // live_ goes false and the mailbox closes first so PushFrame stops posting; the sound
            // feed is reset while the publisher is still open.
            live_ = false;
            mailbox_.Close();
            feed.reset();
        }
    }
    FfmpegLog::Forget(key);
    // The failure goes through Report, so it is dropped when Stop already ended this run;
    // HandleFailure joins this thread, which by then only has to return.
    if (failed)
        Report(run->id,
               [this, id = run->id, reason = failure.reason, kind = failure.kind] { HandleFailure(id, reason, kind); });
}

bool LivePusher::StepIfNeeded(const std::shared_ptr<Run>& run, qint64 pictures, int skipped,
                              VideoEncoder::Settings& settings, std::unique_ptr<VideoEncoder>* video, FramePacer* pacer,
                              EncoderSteps* steps, bool* newHeader, double* newRate, FlvPublisher::Failure* failure)
{
    const qint64 now = NowNs();
    const double load = steps->Load(now);
    const double fps = steps->Fps(now);
    const int before = steps->Current();
    // A test's decision replaces the measured one; otherwise EncoderSteps judges from the last
    // encode time and the skipped slots.
    const EncoderSteps::Change change = run->options.step_decision
                                            ? steps->Force(now, run->options.step_decision(pictures))
                                            : steps->Add(now, encodeNs_, skipped);
    if (change == EncoderSteps::Change::None)
        return true;
    const EncoderSteps::Step& step = steps->CurrentStep();
    QString text;
    // The Down message gives the last encode time in ms, the frame interval at the current rate,
    // the measured fps, the load in percent and the new step; the Up message gives the load and
    // the new step.
    if (change == EncoderSteps::Change::Down)
        text = QStringLiteral("编码过载：每帧编码 %1 ms（帧间隔 %2 ms），%3 fps，占用 %4%，已自动降为 %5")
                   .arg(encodeNs_ / 1e6, 0, 'f', 1)
                   .arg(1000.0 / settings.fps, 0, 'f', 1)
                   .arg(fps, 0, 'f', 1)
                   .arg(qRound(load * 100))
                   .arg(steps->Describe(steps->Current()));
    else
        text = QStringLiteral("编码负载已恢复（占用 %1%），升回 %2")
                   .arg(qRound(load * 100))
                   .arg(steps->Describe(steps->Current()));
    qCWarning(lcLive, "LivePusher::StepIfNeeded %s -> %s (load %.0f%%, %.1f fps)",
              qUtf8Printable(steps->Describe(before)), qUtf8Printable(steps->Describe(steps->Current())), load * 100,
              fps);
    // The preset and the rate are fixed when x264 opens: every step opens the encoder anew (its
    // first picture a keyframe, its parameter sets sent with it), at the step's rate so that its
    // bit rate and its keyframe interval hold, on the same timestamp grid. A lower rate is
    // announced in the stream's metadata, which would otherwise go on naming the first.
    VideoEncoder::Settings next = settings;
    next.preset = step.preset;
    // The divisor applies to the first rate, not the current one: with grid_fps 30 and divisor 2
    // the encoder opens at 15, and never below 1.
    next.fps = std::max(1, settings.grid_fps / step.divisor);
    auto encoder = std::make_unique<VideoEncoder>();
    QString error;
    // On a failed open the old encoder stays in place and the caller ends the push.
    if (!encoder->Open(next, &error)) {
        *failure = {Other, QStringLiteral("cannot open the encoder at %1: %2")
                               .arg(steps->Describe(steps->Current()), error)};
        return false;
    }
    // Called while the old encoder still exists, before the move below destroys it.
    encoder->TakePictureOf(**video);
    *video = std::move(encoder);
    // newRate is only set when the rate changed, so a step that changes only the preset leaves the
    // metadata as it is.
    if (next.fps != settings.fps)
        *newRate = next.fps;
    settings = next;
    *newHeader = true;
    // The pacer gets the same divisor, keeping its grid in line with the encoder's new rate.
    pacer->SetStep(step.divisor);
    {
        std::lock_guard<std::mutex> guard(stats_lock_);
        stats_.encoderStep = steps->Current();
        stats_.encoderStepText = steps->Describe(steps->Current());
    }
    // Emitted on the GUI thread, and only while this run is still current.
    Report(run->id, [this, text] { emit Warning(text); });
    return true;
}
