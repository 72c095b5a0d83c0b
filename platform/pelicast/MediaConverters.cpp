/*
 * Turns decoded FFmpeg frames into the payloads the rest of the program takes: PictureConverter
 * converts any pixel format to BGRA at the same size with libswscale and puts a size header in
 * front, and SoundConverter converts any sample format to interleaved signed 16-bit PCM with
 * libswresample. Each converter keeps its library context and destination buffer between calls. It
 * rebuilds them only when a frame's size or format changes, so a run of alike frames allocates
 * once. Both return null instead of partial output on any failure.
 */
#include "MediaConverters.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstring>

bool PictureSizeAllowed(int width, int height)
{
    // Both sides are checked, so 0x720 and 4097x16 fail while 4096x4096 passes.
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

PictureConverter::~PictureConverter()
{
    sws_freeContext(sws_);
    av_frame_free(&bgra_);
}

std::unique_ptr<VariableRingBuffer> PictureConverter::Convert(const AVFrame* frame)
{
    const int width = frame->width;
    const int height = frame->height;
    if (!PictureSizeAllowed(width, height))
        return nullptr;
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // Same size in and out: the fastest filter is exact.
    sws_ = sws_getCachedContext(sws_, width, height, format, width, height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                nullptr, nullptr);
    // A null result leaves sws_ null, so the next frame builds a context from scratch.
    if (!sws_)
        return nullptr;
    // Full range holds when the frame is tagged with JPEG range or uses one of the YUVJ formats,
    // which carry full range in the format itself.
    const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P
                           || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    // Only frames tagged BT.709 get its coefficients; every other tag falls back to libswscale's
    // default table.
    const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    // The source uses the chosen table and range, and the BGRA output uses full range. Brightness
    // is 0, and contrast and saturation are 1 << 16, which is 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(sws_, sws_getCoefficients(space), fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT),
                             1, 0, 1 << 16, 1 << 16);

    // The destination is rebuilt only on a size change, because its format is always BGRA.
    if (!bgra_ || bgra_->width != width || bgra_->height != height) {
        av_frame_free(&bgra_);
        bgra_ = av_frame_alloc();
        if (!bgra_)
            return nullptr;
        bgra_->format = AV_PIX_FMT_BGRA;
        bgra_->width = width;
        bgra_->height = height;
        // Alignment 0: the one libswscale's SIMD code wants on this processor.
        if (av_frame_get_buffer(bgra_, 0) < 0) {
            av_frame_free(&bgra_);
            return nullptr;
        }
    }
    // sws_scale returns the height it wrote, so anything short of the whole picture counts as
    // failure.
    if (sws_scale(sws_, frame->data, frame->linesize, 0, height, bgra_->data, bgra_->linesize) != height)
        return nullptr;

    const size_t row = static_cast<size_t>(width) * 4;
    auto payload = std::make_unique<VariableRingBuffer>();
    uchar* out = payload->Append(4 + static_cast<long>(row) * height);
    // Each side is at most 4096, so each fits in 16 bits. For example, 1280x720 gives 0x02D00500,
    // stored as bytes 00 05 D0 02, and a payload of 4 + 5120*720 = 3,686,404 bytes.
    const quint32 header = static_cast<quint32>(width) | (static_cast<quint32>(height) << 16);
    out[0] = header & 0xFF;
    out[1] = (header >> 8) & 0xFF;
    out[2] = (header >> 16) & 0xFF;
    out[3] = (header >> 24) & 0xFF;
    // Rows are copied one at a time because bgra_'s linesize may exceed width*4, and the payload
    // must carry no padding.
    for (int y = 0; y < height; ++y)
        std::memcpy(out + 4 + row * y, bgra_->data[0] + static_cast<ptrdiff_t>(bgra_->linesize[0]) * y, row);
    return payload;
}

SoundConverter::~SoundConverter()
{
    swr_free(&swr_);
    av_freep(&scratch_);
}

std::unique_ptr<VariableRingBuffer> SoundConverter::Convert(const AVFrame* frame)
{
    const int rate = frame->sample_rate;
    const int channels = frame->ch_layout.nb_channels;
    // Only 1000..384000 Hz and 1..8 channels are accepted.
    if (rate < 1000 || rate > 384000 || channels < 1 || channels > 8 || frame->nb_samples <= 0)
        return nullptr;
    // Input and output share the frame's layout and rate, so only the sample format changes. The
    // context is rebuilt when rate, channel count or input format differs from the last frame's.
    if (!swr_ || rate != rate_ || channels != channels_ || frame->format != format_) {
        swr_free(&swr_);
        AVChannelLayout layout{};
        if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
            return nullptr;
        const int made = swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_S16, rate, &layout,
                                             static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (made < 0 || swr_init(swr_) < 0) {
            swr_free(&swr_);
            return nullptr;
        }
        rate_ = rate;
        channels_ = channels;
        format_ = frame->format;
    }
    // This is an upper bound on the output, including samples libswresample still holds from
    // earlier calls.
    const int capacity = swr_get_out_samples(swr_, frame->nb_samples);
    if (capacity <= 0)
        return nullptr;
    // For example, 2 channels and 1024 samples need at least 1024*2*2 = 4096 bytes.
    const int needed = av_samples_get_buffer_size(nullptr, channels, capacity, AV_SAMPLE_FMT_S16, 0);
    if (needed <= 0)
        return nullptr;
    // The scratch buffer only grows; a smaller frame reuses the larger buffer.
    if (needed > scratch_bytes_) {
        av_freep(&scratch_);
        scratch_bytes_ = 0;
        if (av_samples_alloc(&scratch_, nullptr, channels, capacity, AV_SAMPLE_FMT_S16, 0) < 0)
            return nullptr;
        scratch_bytes_ = needed;
    }
    // Interleaved S16 is packed, so one plane pointer is enough.
    uint8_t* out[1] = {scratch_};
    const int samples =
        swr_convert(swr_, out, capacity, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (samples <= 0)
        return nullptr;
    // The size comes from the samples actually produced, not from capacity.
    const long bytes = static_cast<long>(samples) * channels * 2;
    auto pcm = std::make_unique<VariableRingBuffer>(bytes);
    pcm->Write(scratch_, bytes);
    return pcm;
}
