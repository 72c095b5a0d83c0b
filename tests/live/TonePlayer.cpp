/*
 * Opens a PulseAudio playback stream (48 kHz, stereo, 16-bit) and, on a thread of its own, writes
 * a sine of the given frequency and amplitude to both channels. It stops when the destructor sets
 * stopping_, when a write fails, or after 60000 chunks. If the stream cannot be opened, Error()
 * returns libpulse's message and no thread runs.
 */
#include "TonePlayer.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <vector>

TonePlayer::TonePlayer(double hz, double amplitude)
    : hz_(hz)
    , amplitude_(amplitude)
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16LE;
    format.rate = 48000;
    format.channels = 2;
    int code = 0;
    pa_simple* stream =
        pa_simple_new(nullptr, "velmar test", PA_STREAM_PLAYBACK, nullptr, "tone", &format, nullptr, nullptr, &code);
    if (!stream) {
        error_ = QString::fromUtf8(pa_strerror(code));
        return;
    }
    thread_ = std::thread([this, stream] {
        // 480 frames of 2 channels make a 10 ms chunk, so 60000 rounds come to 600 s.
        std::vector<int16_t> chunk(480 * 2);
        quint64 n = 0;
        // Bounded: 10 minutes of sound at most.
        for (int round = 0; round < 60000 && !stopping_; ++round) {
            for (size_t i = 0; i < chunk.size(); i += 2, ++n) {
                const double x = amplitude_ * std::sin(2 * M_PI * hz_ * double(n) / 48000.0);
                // `n` counts frames across chunks, so the phase carries on without a jump. Both
                // channels get the same sample.
                chunk[i] = chunk[i + 1] = int16_t(std::lround(x * 32767));
            }
            int error = 0;
            if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(int16_t), &error) < 0)
                break;
        }
        pa_simple_free(stream);
    });
}

TonePlayer::~TonePlayer()
{
    // The thread notices the flag after its current write and frees the stream itself before the
    // join returns.
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

QString TonePlayer::Error() const
{
    return error_;
}
