#include "AudioFeed.h"

#include "AudioCapture.h"
#include "CaptureClock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

qint64 SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 FramesToNs(qint64 frames)
{
    return frames * 1'000'000'000LL / AudioCapture::kRate;
}

} // namespace

AudioPlan PlanAudio(qint64 due, qint64 produced, qint64 available, qint64 head, bool live)
{
    AudioPlan plan;
    if (!live) {
        plan.discard = available;
        plan.pad = std::max<qint64>(0, due - produced);
        return plan;
    }
    if (available > 0) {
        const qint64 gap = head - produced;
        if (gap > kAlignFrames)
            plan.pad = gap;
        else if (gap < -kAlignFrames)
            plan.discard = std::min(available, -gap);
        plan.take = available - plan.discard;
        return plan;
    }
    if (produced < due - kQuietLagFrames)
        plan.pad = due - kQuietLagFrames - produced;
    return plan;
}

// What the capture thread and the encoder share. The capture thread holds it too, so a capture
// stuck in the sound server can be left behind without freeing what it still uses.
struct AudioFeed::Shared {
    std::mutex lock;
    std::condition_variable finished_changed;
    std::deque<int16_t> fifo; // interleaved stereo
    qint64 head_ns = 0;       // when the fifo's first frame was captured (steady clock)
    bool live = false;        // the capture delivers
    bool stopping = false;
    bool finished = true;
};

AudioFeed::AudioFeed(QString source, std::function<void(const QString&)> notice, CaptureFactory factory)
    : source_(std::move(source))
    , notice_(std::move(notice))
    , factory_(std::move(factory))
    , shared_(std::make_shared<Shared>())
{
}

AudioFeed::~AudioFeed()
{
    std::unique_lock<std::mutex> guard(shared_->lock);
    shared_->stopping = true;
    // A read returns within a fragment; a server that stopped answering is not waited for.
    shared_->finished_changed.wait_for(guard, std::chrono::milliseconds(500), [this] { return shared_->finished; });
}

void AudioFeed::Start(qint64 showStartNs)
{
    start_ns_ = showStartNs;
    produced_ = 0;
    if (!factory_ && source_.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->live = true; // until the capture says otherwise: silence keeps the stream going
        shared_->finished = false;
    }
    std::thread([shared = shared_, source = source_, notice = notice_, factory = factory_] {
        QString error;
        std::unique_ptr<AudioCapture> capture = factory ? factory(&error) : AudioCapture::Open(source, &error);
        if (!capture)
            error = QStringLiteral("no sound from \"%1\" (%2)").arg(source, error);
        std::vector<int16_t> fragment;
        CaptureClock clock;
        while (capture) {
            {
                std::lock_guard<std::mutex> guard(shared->lock);
                if (shared->stopping)
                    break;
            }
            QString readError;
            if (!capture->Read(&fragment, &readError)) {
                error = QStringLiteral("the sound from \"%1\" ended (%2)").arg(source, readError);
                break;
            }
            const qint64 frames = qint64(fragment.size()) / AudioCapture::kChannels;
            const qint64 estimate = SteadyNs() - capture->LatencyNs() - FramesToNs(frames);
            const qint64 startNs = clock.Place(estimate, FramesToNs(frames));
            std::lock_guard<std::mutex> guard(shared->lock);
            if (shared->fifo.empty())
                shared->head_ns = startNs;
            shared->fifo.insert(shared->fifo.end(), fragment.begin(), fragment.end());
        }
        capture.reset();
        {
            // Told under the lock: once the feed's destructor has set `stopping`, nobody is told,
            // so the notice never reaches an owner that is gone.
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->live = false;
            shared->fifo.clear();
            if (!shared->stopping && !error.isEmpty() && notice)
                notice(error);
            shared->finished = true;
        }
        shared->finished_changed.notify_all();
    }).detach();
}

void AudioFeed::TakeDue(qint64 nowNs, std::vector<int16_t>* samples)
{
    const qint64 due = std::max<qint64>(0, (nowNs - start_ns_) * AudioCapture::kRate / 1'000'000'000LL);
    std::lock_guard<std::mutex> guard(shared_->lock);
    const qint64 available = qint64(shared_->fifo.size()) / AudioCapture::kChannels;
    // Frames since the show's start, rounded to the nearest.
    const qint64 sinceNs = shared_->head_ns - start_ns_;
    const qint64 head = (sinceNs * AudioCapture::kRate + (sinceNs >= 0 ? 500'000'000LL : -500'000'000LL))
                        / 1'000'000'000LL;
    const AudioPlan plan = PlanAudio(due, produced_, available, head, shared_->live);
    samples->insert(samples->end(), size_t(plan.pad) * AudioCapture::kChannels, int16_t(0));
    const auto first = shared_->fifo.begin() + plan.discard * AudioCapture::kChannels;
    const auto last = first + plan.take * AudioCapture::kChannels;
    samples->insert(samples->end(), first, last);
    shared_->fifo.erase(shared_->fifo.begin(), last);
    shared_->head_ns += FramesToNs(plan.discard + plan.take);
    produced_ += plan.pad + plan.take;
}
