#pragma once

#include "ObsTypes.h"

#include <cstddef>

/// Sample layout of PCM handed to an AudioSink: interleaved frames, little-endian.
enum class PcmSampleType {
    kUInt8,   ///< unsigned 8-bit
    kInt16,   ///< signed 16-bit
    kInt32,   ///< signed 32-bit
    kFloat32, ///< 32-bit float, -1..1
};

struct OBSAPI_EXPORT PcmFormat {
    int sample_rate = 0;
    int channels = 0;
    PcmSampleType sample_type = PcmSampleType::kInt16;

    int BytesPerSample() const;
    /// Bytes of one frame (one sample of every channel); 0 for an unusable format.
    int BytesPerFrame() const;
    bool IsValid() const { return BytesPerFrame() > 0 && sample_rate > 0; }
    /// The layout of a sample `bits` wide as sound devices take it: 8-bit unsigned, wider signed.
    static PcmSampleType IntegerType(int bits);
};

/// Where a source's sound goes when the host mixes it itself (a broadcast program that puts the
/// source's sound on the stream, with a fader of its own) instead of the sound device. The host
/// installs one per source (APIInterface::SetAudioSink); a source without one plays to the sound
/// device. Called on the host's main thread; the sink copies what it keeps and paces nothing: the
/// source hands its sound over as it becomes due (a sentence at once, a decoded packet at once).
class OBSAPI_EXPORT AudioSink {
public:
    virtual ~AudioSink();
    /// `frames` frames of `format` at `data`.
    virtual void WriteAudio(const PcmFormat& format, const void* data, size_t frames) = 0;
};
