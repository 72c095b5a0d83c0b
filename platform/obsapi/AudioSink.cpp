/*
 * Size helpers for PcmFormat: the sample width comes from the sample type, and the frame width is
 * channels times that.
 */
#include "AudioSink.h"

AudioSink::~AudioSink() = default;

int PcmFormat::BytesPerSample() const
{
    switch (sample_type) {
    case PcmSampleType::kUInt8: return 1;
    case PcmSampleType::kInt16: return 2;
    case PcmSampleType::kInt32:
    case PcmSampleType::kFloat32: return 4;
    }
    // Reached only for a value outside the enum; returning 0 makes BytesPerFrame and IsValid
    // reject the format.
    return 0;
}

int PcmFormat::BytesPerFrame() const
{
    return channels > 0 ? channels * BytesPerSample() : 0;
}

PcmSampleType PcmFormat::IntegerType(int bits)
{
    if (bits <= 8)
        return PcmSampleType::kUInt8;
    // Example: 12 bits maps to kInt16 and 24 bits to kInt32.
    return bits <= 16 ? PcmSampleType::kInt16 : PcmSampleType::kInt32;
}
