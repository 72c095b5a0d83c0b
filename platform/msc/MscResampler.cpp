#include "MscResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cstring>
#include <memory>

namespace msc {

namespace {

/// Samples of 16-bit mono in a buffer allocated as FFmpeg asks (aligned and padded): libswresample
/// is handed only these, never a std::vector's storage.
struct AvSamples {
    explicit AvSamples(int samples)
    {
        if (samples > 0 && av_samples_alloc(&data, nullptr, 1, samples, AV_SAMPLE_FMT_S16, 0) < 0)
            data = nullptr;
    }
    ~AvSamples() { av_freep(&data); }
    AvSamples(const AvSamples&) = delete;
    AvSamples& operator=(const AvSamples&) = delete;

    uint8_t* data = nullptr;
};

struct SwrDeleter {
    void operator()(SwrContext* swr) const { swr_free(&swr); }
};

} // namespace

bool Resample(const std::vector<int16_t>& in, int inRate, int outRate, std::vector<int16_t>* out)
{
    if (inRate == outRate) {
        *out = in;
        return true;
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* made = nullptr;
    if (swr_alloc_set_opts2(&made, &mono, AV_SAMPLE_FMT_S16, outRate, &mono, AV_SAMPLE_FMT_S16, inRate, 0, nullptr)
        < 0) {
        swr_free(&made);
        return false;
    }
    std::unique_ptr<SwrContext, SwrDeleter> swr(made);
    if (swr_init(swr.get()) < 0)
        return false;
    out->clear();
    if (in.empty())
        return true;
    const int inSamples = int(in.size());
    AvSamples source(inSamples);
    // Room for the converted input and the filter's delayed tail, flushed by the second call.
    const int capacity = int(swr_get_out_samples(swr.get(), inSamples)) + 256;
    AvSamples converted(capacity);
    if (!source.data || !converted.data)
        return false;
    std::memcpy(source.data, in.data(), in.size() * sizeof(int16_t));
    uint8_t* dst = converted.data;
    const uint8_t* src = source.data;
    const int produced = swr_convert(swr.get(), &dst, capacity, &src, inSamples);
    if (produced < 0)
        return false;
    // The tail goes to a buffer of its own: libswresample is handed only buffer starts.
    AvSamples delayed(capacity - produced);
    uint8_t* tail = delayed.data;
    const int flushed = tail ? swr_convert(swr.get(), &tail, capacity - produced, nullptr, 0) : 0;
    if (flushed < 0)
        return false;
    out->resize(size_t(produced + flushed));
    std::memcpy(out->data(), converted.data, size_t(produced) * sizeof(int16_t));
    if (flushed > 0)
        std::memcpy(out->data() + produced, delayed.data, size_t(flushed) * sizeof(int16_t));
    return true;
}

} // namespace msc
