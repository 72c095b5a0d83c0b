/*
 * Passes a plug-in's PCM sound to its OBS source. WriteAudio maps the format onto OBS's sample
 * format and speaker layout and stamps each buffer with a running timestamp. It then hands the
 * buffer to SourceBridge::OutputAudio, which outputs it under the bridge's lock and counts the
 * frames. When the format, data or frame count is unusable, the bridge is told instead.
 */
#include "ObsAudioSink.h"

#include "SourceBridge.h"

#include <obs.h>
#include <util/platform.h>

namespace {

bool ToObs(const PcmFormat& format, audio_format* out, speaker_layout* speakers)
{
    switch (format.sample_type) {
    case PcmSampleType::kUInt8: *out = AUDIO_FORMAT_U8BIT; break;
    case PcmSampleType::kInt16: *out = AUDIO_FORMAT_16BIT; break;
    case PcmSampleType::kInt32: *out = AUDIO_FORMAT_32BIT; break;
    case PcmSampleType::kFloat32: *out = AUDIO_FORMAT_FLOAT; break;
    }
    // Seven channels, or more than eight, have no OBS layout and are refused.
    switch (format.channels) {
    case 1: *speakers = SPEAKERS_MONO; return true;
    case 2: *speakers = SPEAKERS_STEREO; return true;
    case 3: *speakers = SPEAKERS_2POINT1; return true;
    case 4: *speakers = SPEAKERS_4POINT0; return true;
    case 5: *speakers = SPEAKERS_4POINT1; return true;
    case 6: *speakers = SPEAKERS_5POINT1; return true;
    case 8: *speakers = SPEAKERS_7POINT1; return true;
    default: return false; // OBS has no layout for it
    }
}

} // namespace

ObsAudioSink::ObsAudioSink(SourceBridge* bridge)
    : bridge_(bridge)
{
}

void SourceBridge::OutputAudio(const obs_source_audio& audio)
{
    QMutexLocker lock(&lock_);
    // The lock keeps source_ from going between this check and the output; without a source the
    // frames are dropped and not counted.
    if (!source_)
        return;
    obs_source_output_audio(source_, &audio);
    stats_.audio_frames += audio.frames;
}

void ObsAudioSink::WriteAudio(const PcmFormat& format, const void* data, size_t frames)
{
    obs_source_audio audio{};
    if (!data || frames == 0 || !format.IsValid() || !ToObs(format, &audio.format, &audio.speakers)) {
        bridge_->NoteAudioRefused(format);
        return;
    }
    const uint64_t now = os_gettime_ns();
    if (next_ts_ < now)
        next_ts_ = now; // after a pause the sound starts now, not in the past
    audio.data[0] = static_cast<const uint8_t*>(data);
    audio.frames = uint32_t(frames);
    audio.samples_per_sec = uint32_t(format.sample_rate);
    audio.timestamp = next_ts_;
    // Multiplying before dividing keeps precision: 480 frames at 48000 Hz advance the stamp by
    // 10,000,000 ns, so back-to-back buffers join without gaps.
    next_ts_ += uint64_t(frames) * 1000000000ULL / uint64_t(format.sample_rate);
    bridge_->OutputAudio(audio);
}
