#pragma once

#include <string>

namespace msc {

/// One of the library's voices and the espeak-ng voice that speaks it.
struct Voice {
    const char* name;         ///< the voice_name of a session
    const char* engine_voice; ///< espeak-ng voice and variant ("cmn-latn-pinyin+f2")
    int pitch_offset;         ///< added to the session's pitch (0..100 scale): children and cartoons sound higher
};

/// The voice called `name` (case-insensitive), null when the library has none of that name.
const Voice* FindVoice(const std::string& name);

} // namespace msc
