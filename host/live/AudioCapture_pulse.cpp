// The capture on PulseAudio (and PipeWire's PulseAudio server) through its simple API: one
// recording stream, 10 ms fragments.
//
// A sound server that goes away mid-show (killed, restarted by the session, a crash) does not end
// the capture at once: while it is gone Read gives silence at the fragment pace and tries to open
// the stream again every kRetryMs, so the push's sound comes back by itself when the server does.
// Only a server gone for longer than kGiveUpMs ends the capture with the error, as before.
#include "AudioCapture.h"

#include "HostLog.h"

#include <QElapsedTimer>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int kRetryMs = 500;
constexpr int kGiveUpMs = 60000;

/// Opens the recording stream; null with `error`.
pa_simple* OpenStream(const QByteArray& device, QString* error)
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16LE;
    format.rate = AudioCapture::kRate;
    format.channels = AudioCapture::kChannels;
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(AudioCapture::kFragmentFrames * AudioCapture::kChannels * sizeof(int16_t));
    int code = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Velmar", PA_STREAM_RECORD, device.isEmpty() ? nullptr : device.constData(),
                                      "live push", &format, nullptr, &attr, &code);
    if (!stream)
        *error = QString::fromUtf8(pa_strerror(code));
    return stream;
}

class PulseCapture : public AudioCapture {
public:
    PulseCapture(pa_simple* stream, QByteArray device)
        : stream_(stream)
        , device_(std::move(device))
    {
    }
    ~PulseCapture() override
    {
        if (stream_)
            pa_simple_free(stream_);
    }

    bool Read(std::vector<int16_t>* samples, QString* error) override
    {
        samples->resize(size_t(kFragmentFrames) * kChannels);
        if (stream_) {
            int code = 0;
            if (pa_simple_read(stream_, samples->data(), samples->size() * sizeof(int16_t), &code) >= 0)
                return true;
            lastError_ = QString::fromUtf8(pa_strerror(code));
            pa_simple_free(stream_);
            stream_ = nullptr;
            gone_.start();
            retry_.start();
            paceNs_ = 0;
            pace_.start();
            HostLogFailure("PulseCapture::Read the sound server went away (%s); silence until it is back",
                           qUtf8Printable(lastError_));
        }
        if (gone_.elapsed() > kGiveUpMs) {
            *error = lastError_;
            return false;
        }
        if (retry_.elapsed() >= kRetryMs) {
            retry_.restart();
            QString why;
            if ((stream_ = OpenStream(device_, &why))) {
                HostLogFailure("PulseCapture::Read the sound server is back after %lld ms", qint64(gone_.elapsed()));
                return Read(samples, error);
            }
            lastError_ = why;
        }
        // A fragment of silence when it is due, as a running capture would give it.
        paceNs_ += qint64(kFragmentFrames) * 1'000'000'000LL / kRate;
        const qint64 aheadNs = paceNs_ - pace_.nsecsElapsed();
        if (aheadNs > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(aheadNs));
        std::fill(samples->begin(), samples->end(), int16_t(0));
        return true;
    }

    // No LatencyNs: the simple API's latency of a recording stream reads 0 most of the time and
    // jumps to 40-280 ms now and then (measured on a monitor source), and every jump moved the
    // sound's place and cut a hole or a piece into it. With 10 ms fragments the sound is placed
    // at most a fragment or two late, steadily.

private:
    pa_simple* stream_; ///< null while the server is gone
    QByteArray device_;
    QString lastError_;
    QElapsedTimer gone_;  ///< since the server went
    QElapsedTimer retry_; ///< since the last attempt to open the stream again
    QElapsedTimer pace_;  ///< the silence's own clock
    qint64 paceNs_ = 0;
};

} // namespace

std::unique_ptr<AudioCapture> AudioCapture::Open(const QString& source, QString* error)
{
    const QByteArray device = source.toUtf8();
    pa_simple* stream = OpenStream(device, error);
    if (!stream)
        return nullptr;
    return std::make_unique<PulseCapture>(stream, device);
}
