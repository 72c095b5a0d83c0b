#include "AudioFeed.h"

#include "AudioCapture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

AudioPlan PlanAudio(qint64 due, qint64 produced, qint64 available, bool live)
{
    AudioPlan plan;
    if (!live) {
        plan.discard = available;
        plan.pad = std::max<qint64>(0, due - produced);
        return plan;
    }
    plan.take = available;
    // Corrections go well inside the bounds, so the capture's jitter does not trip them again and
    // again (each one is a click in the sound).
    if (produced + available > due + kMaxLeadFrames) {
        plan.discard = std::min(available, produced + available - due);
        plan.take -= plan.discard;
    }
    if (produced + plan.take < due - kMaxLagFrames)
        plan.pad = (due - kLagAfterFillFrames) - (produced + plan.take);
    return plan;
}

// What the capture thread and the encoder share. The capture thread holds it too, so a capture
// stuck in the sound server can be left behind without freeing what it still uses.
struct AudioFeed::Shared {
    std::mutex lock;
    std::condition_variable finished_changed;
    std::deque<int16_t> fifo; // interleaved stereo
    bool live = false;        // the capture delivers
    bool stopping = false;
    bool finished = true;
};

AudioFeed::AudioFeed(QString source, std::function<void(const QString&)> notice)
    : source_(std::move(source))
    , notice_(std::move(notice))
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

void AudioFeed::Start()
{
    produced_ = 0;
    if (source_.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->live = true; // until Open says otherwise: the lag bound covers the connection
        shared_->finished = false;
    }
    std::thread([shared = shared_, source = source_, notice = notice_] {
        QString error;
        std::unique_ptr<AudioCapture> capture = AudioCapture::Open(source, &error);
        if (!capture)
            error = QStringLiteral("no sound from \"%1\" (%2)").arg(source, error);
        std::vector<int16_t> fragment;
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
            std::lock_guard<std::mutex> guard(shared->lock);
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

void AudioFeed::TakeDue(qint64 elapsedNs, std::vector<int16_t>* samples)
{
    const qint64 due = elapsedNs * AudioCapture::kRate / 1'000'000'000LL;
    std::lock_guard<std::mutex> guard(shared_->lock);
    const qint64 available = qint64(shared_->fifo.size()) / AudioCapture::kChannels;
    const AudioPlan plan = PlanAudio(due, produced_, available, shared_->live);
    samples->insert(samples->end(), size_t(plan.pad) * AudioCapture::kChannels, int16_t(0));
    const auto first = shared_->fifo.begin() + plan.discard * AudioCapture::kChannels;
    const auto last = first + plan.take * AudioCapture::kChannels;
    samples->insert(samples->end(), first, last);
    shared_->fifo.erase(shared_->fifo.begin(), last);
    produced_ += plan.pad + plan.take;
}
