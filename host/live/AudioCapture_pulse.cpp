// The capture on PulseAudio (and PipeWire's PulseAudio server) through its simple API: one
// recording stream, 10 ms fragments.
#include "AudioCapture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace {

class PulseCapture : public AudioCapture {
public:
    explicit PulseCapture(pa_simple* stream)
        : stream_(stream)
    {
    }
    ~PulseCapture() override { pa_simple_free(stream_); }

    bool Read(std::vector<int16_t>* samples, QString* error) override
    {
        samples->resize(size_t(kFragmentFrames) * kChannels);
        int code = 0;
        if (pa_simple_read(stream_, samples->data(), samples->size() * sizeof(int16_t), &code) < 0) {
            *error = QString::fromUtf8(pa_strerror(code));
            return false;
        }
        return true;
    }

    qint64 LatencyNs() override
    {
        int code = 0;
        const pa_usec_t usec = pa_simple_get_latency(stream_, &code);
        return usec == pa_usec_t(-1) ? 0 : qint64(usec) * 1000;
    }

private:
    pa_simple* stream_;
};

} // namespace

std::unique_ptr<AudioCapture> AudioCapture::Open(const QString& source, QString* error)
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16LE;
    format.rate = kRate;
    format.channels = kChannels;
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(kFragmentFrames * kChannels * sizeof(int16_t));
    const QByteArray device = source.toUtf8();
    int code = 0;
    pa_simple* stream =
        pa_simple_new(nullptr, "Velmar", PA_STREAM_RECORD, device.isEmpty() ? nullptr : device.constData(), "live push",
                      &format, nullptr, &attr, &code);
    if (!stream) {
        *error = QString::fromUtf8(pa_strerror(code));
        return nullptr;
    }
    return std::make_unique<PulseCapture>(stream);
}
