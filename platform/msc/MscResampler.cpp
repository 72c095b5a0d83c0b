#include "MscResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace msc {

bool Resample(const std::vector<int16_t>& in, int inRate, int outRate, std::vector<int16_t>* out)
{
    if (inRate == outRate) {
        *out = in;
        return true;
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, outRate, &mono, AV_SAMPLE_FMT_S16, inRate, 0, nullptr) < 0
        || swr_init(swr) < 0) {
        swr_free(&swr);
        return false;
    }
    // Room for the converted input and the filter's delayed tail, flushed by the second call.
    const int capacity = int(swr_get_out_samples(swr, int(in.size()))) + 256;
    out->assign(size_t(capacity), 0);
    uint8_t* dst = reinterpret_cast<uint8_t*>(out->data());
    const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data());
    const int produced = swr_convert(swr, &dst, capacity, &src, int(in.size()));
    if (produced < 0) {
        swr_free(&swr);
        return false;
    }
    uint8_t* tail = reinterpret_cast<uint8_t*>(out->data() + produced);
    const int flushed = swr_convert(swr, &tail, capacity - produced, nullptr, 0);
    swr_free(&swr);
    if (flushed < 0)
        return false;
    out->resize(size_t(produced + flushed));
    return true;
}

} // namespace msc
