#pragma once

#include "VariableRingBuffer.h"

#include <cstdint>
#include <memory>

struct AVFrame;
struct SwsContext;
struct SwrContext;

/// Largest picture accepted from a phone, in either direction.
constexpr int kMaxPictureSide = 4096;

/// True when width and height are both in 1..kMaxPictureSide.
bool PictureSizeAllowed(int width, int height);

/// Decoded pictures to the video payload: a 4-byte little-endian header (width | height << 16),
/// then width*height*4 bytes of BGRA, rows top to bottom, no padding.
class PictureConverter {
public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    /// Null when the frame's size is not allowed (checked before anything is allocated) or the
    /// conversion fails.
    std::unique_ptr<VariableRingBuffer> Convert(const AVFrame* frame);

private:
    SwsContext* sws_ = nullptr;
    // libswscale's destination, allocated as it asks (aligned rows, padded): its SIMD paths store
    // whole vectors and may write past a row's last pixel when the width is not a multiple of 16.
    // The payload's rows are copied out of it.
    AVFrame* bgra_ = nullptr;
};

/// Decoded sound to interleaved signed 16-bit PCM at the frame's own rate and channel count.
class SoundConverter {
public:
    SoundConverter() = default;
    ~SoundConverter();
    SoundConverter(const SoundConverter&) = delete;
    SoundConverter& operator=(const SoundConverter&) = delete;

    /// Null on an unusable format (logged by the caller through the return) or failure.
    std::unique_ptr<VariableRingBuffer> Convert(const AVFrame* frame);
    int SampleRate() const { return rate_; }
    int ChannelCount() const { return channels_; }

private:
    SwrContext* swr_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    int format_ = -1;
    // libswresample's destination, from av_samples_alloc (aligned and padded as FFmpeg asks).
    uint8_t* scratch_ = nullptr;
    int scratch_bytes_ = 0;
};
