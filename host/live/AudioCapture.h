#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

/// The computer's sound as the platform's sound server gives it: 48 kHz, stereo, signed 16-bit
/// interleaved, in small fragments. One file per platform defines Open (AudioCapture_pulse.cpp on
/// Linux); a platform without one gets no capture and the push carries silence (AudioFeed).
class AudioCapture {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;
    /// Frames per fragment: 10 ms.
    static constexpr int kFragmentFrames = 480;

    virtual ~AudioCapture() = default;

    /// Waits for the next fragment and puts it into `samples` (frames × kChannels values). False with
    /// `error` when the source failed; the capture is then finished.
    virtual bool Read(std::vector<int16_t>* samples, QString* error) = 0;
    /// How long before the end of the last Read the last sample it gave was captured (the sound
    /// server's recording latency), in nanoseconds; 0 when not known.
    virtual qint64 LatencyNs() { return 0; }

    /// Connects to the sound server and records `source` (a source name, "@DEFAULT_MONITOR@" for
    /// what the default output plays). Null with `error` when no server answers or the source is
    /// unknown. May wait for the server: call it off the GUI thread.
    static std::unique_ptr<AudioCapture> Open(const QString& source, QString* error);
};
