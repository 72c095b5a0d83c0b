#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace msc {

struct Voice;

/// What one sentence is spoken with. Speed, volume and pitch on the library's 0..100 scale.
struct SpeechParams {
    const Voice* voice = nullptr;
    int speed = 50;
    int volume = 50;
    int pitch = 50;
    int sample_rate = 16000;
};

/// The process's espeak-ng engine. espeak-ng keeps global state, so every synthesis runs under one
/// lock; the engine is set up on first use and stays for the life of the process.
class Engine {
public:
    /// Speaks UTF-8 `text` into 16-bit mono PCM at `params.sample_rate`. 0 or an MSC_ERROR_* code.
    static int Synthesize(const std::string& text, const SpeechParams& params, std::vector<int16_t>* pcm);

    /// Words per minute for a speed of 0..100: 80 at 0, espeak-ng's normal 175 at 50, 350 at 100.
    static int WordsPerMinute(int speed);
};

} // namespace msc
