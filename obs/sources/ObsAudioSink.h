#pragma once

#include "AudioSink.h"

#include <cstdint>

class SourceBridge;

/// The sound of one plug-in source into OBS's mix, as the audio of its OBS source
/// (obs_source_output_audio): it is on the stream and has the source's fader. Time stamps run on
/// from one hand-over to the next while the sound is continuous (a packet or sentence due right
/// after the previous one) and restart at the current time after a pause, so OBS neither stretches
/// nor drops what a source hands over at once.
class ObsAudioSink : public AudioSink {
public:
    explicit ObsAudioSink(SourceBridge* bridge);
    void WriteAudio(const PcmFormat& format, const void* data, size_t frames) override;

private:
    SourceBridge* bridge_;
    uint64_t next_ts_ = 0; ///< OBS time (ns) at which the next sound frame plays
};
