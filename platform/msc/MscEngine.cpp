/*
 * Synthesizes speech into memory with the process-wide espeak-ng engine. A lazy set-up under one
 * mutex registers a callback that appends each block of samples to the vector passed as user_data.
 * Synthesize sets the voice, rate, volume and pitch, then runs espeak_Synth under that mutex. It
 * resamples from espeak-ng's own output rate to the requested rate after releasing the lock. A
 * failed set-up is remembered, so every later call returns MSC_ERROR_ENGINE without trying again.
 */
#include "MscEngine.h"

#include "msc.h"
#include "MscResampler.h"
#include "MscVoices.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <mutex>

namespace msc {

namespace {

std::mutex& EngineMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read and written only while EngineMutex is held.
int g_engineRate = 0; // espeak-ng's output rate; 0 before set-up, -1 when it failed

// espeak-ng calls back with blocks of samples during espeak_Synth; user_data carries the buffer.
int Collect(short* samples, int count, espeak_EVENT* events)
{
    if (samples && count > 0 && events && events->user_data) {
        auto* pcm = static_cast<std::vector<int16_t>*>(events->user_data);
        pcm->insert(pcm->end(), samples, samples + count);
    }
    // Returning 0 tells espeak-ng to keep synthesizing.
    return 0; // go on
}

bool SetUp()
{
    if (g_engineRate == 0) {
        // The flag makes a failed initialization return here instead of ending the process.
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        g_engineRate = rate > 0 ? rate : -1;
        if (rate > 0)
            espeak_SetSynthCallback(Collect);
    }
    return g_engineRate > 0;
}

} // namespace

int Engine::WordsPerMinute(int speed)
{
    speed = std::clamp(speed, 0, 100);
    // Two straight segments meeting at 50, with integer division truncating: 0 gives 80, 20 gives
    // 80+38=118, 50 gives 175, and 100 gives 175+175=350.
    return speed <= 50 ? 80 + speed * 95 / 50 : 175 + (speed - 50) * 175 / 50;
}

int Engine::Synthesize(const std::string& text, const SpeechParams& params, std::vector<int16_t>* pcm)
{
    if (!params.voice)
        return MSC_ERROR_UNKNOWN_VOICE;
    std::vector<int16_t> raw;
    int engineRate = 0;
    {
        std::lock_guard<std::mutex> lock(EngineMutex());
        if (!SetUp())
            return MSC_ERROR_ENGINE;
        // Copied out so that resampling after the lock still knows the source rate.
        engineRate = g_engineRate;
        if (espeak_SetVoiceByName(params.voice->engine_voice) != EE_OK)
            return MSC_ERROR_ENGINE;
        espeak_SetParameter(espeakRATE, WordsPerMinute(params.speed), 0);
        // 0..100 onto espeak-ng amplitude 0..150: the loudest setting is loud without clipping.
        espeak_SetParameter(espeakVOLUME, std::clamp(params.volume, 0, 100) * 3 / 2, 0);
        // The voice's offset is added before clamping, so pitch 80 with offset 35 gives 115 and is
        // clamped to 100.
        espeak_SetParameter(espeakPITCH, std::clamp(params.pitch + params.voice->pitch_offset, 0, 100), 0);
        // Four seconds of samples as a first guess; Collect grows the vector past this when
        // needed.
        raw.reserve(size_t(engineRate) * 4);
        const espeak_ERROR result =
            espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &raw);
        if (result != EE_OK)
            return MSC_ERROR_ENGINE;
    }
    // Runs outside the lock, so another caller can synthesize while this one resamples.
    return Resample(raw, engineRate, params.sample_rate, pcm) ? MSC_SUCCESS : MSC_ERROR_ENGINE;
}

} // namespace msc
