// The exported calls: the login state and the table of open sessions.
#include "msc.h"

#include "MscEngine.h"
#include "MscParams.h"
#include "MscText.h"
#include "MscVoices.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

/// Audio handed out per QTTSAudioGet: 10 s, so that a chat sentence comes in one chunk.
constexpr int kChunkSeconds = 10;

struct Session {
    std::string encoding;
    msc::SpeechParams speech;
    bool has_text = false;
    std::vector<int16_t> pcm;
    size_t offset = 0;          ///< samples handed out so far
    std::vector<int16_t> chunk; ///< what the last QTTSAudioGet returned; valid until the next call
};

struct State {
    std::mutex mutex;
    bool logged_in = false;
    /// Every session id handed out, kept for the life of the library: a caller may still hold one
    /// (and be inside a call with it) when another thread ends the session or logs out. A deque
    /// never moves its elements and the strings are never changed, so each c_str() stays valid;
    /// the cost is about 32 bytes per session ever begun.
    std::deque<std::string> ids;
    std::map<std::string, std::unique_ptr<Session>> sessions;
};

State& Lib()
{
    static State state;
    return state;
}

bool IsAppId(const std::string& appid)
{
    return appid.size() == 8 && std::all_of(appid.begin(), appid.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

Session* FindSession(State& lib, const std::string& id)
{
    const auto found = lib.sessions.find(id);
    return found == lib.sessions.end() ? nullptr : found->second.get();
}

/// The caller's id as read once, at the start of a call (empty for null).
std::string IdOf(const char* id)
{
    return id ? std::string(id) : std::string();
}

void SetError(int* errorCode, int value)
{
    if (errorCode)
        *errorCode = value;
}

} // namespace

extern "C" {

MSC_API int MSC_CALL MSPLogin(const char* user, const char* password, const char* params)
{
    (void)user;
    (void)password;
    const auto parsed = msc::ParseParams(params);
    const auto appid = parsed.find("appid");
    if (appid == parsed.end() || !IsAppId(appid->second))
        return MSC_ERROR_INVALID_APPID;
    State& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.logged_in = true;
    return MSC_SUCCESS;
}

MSC_API int MSC_CALL MSPLogout(void)
{
    State& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.logged_in = false;
    lib.sessions.clear();
    return MSC_SUCCESS;
}

MSC_API const char* MSC_CALL QTTSSessionBegin(const char* params, int* errorCode)
{
    const auto parsed = msc::ParseParams(params);
    auto session = std::make_unique<Session>();
    const auto voice = parsed.find("voice_name");
    session->speech.voice = voice == parsed.end() ? nullptr : msc::FindVoice(voice->second);
    if (!session->speech.voice) {
        SetError(errorCode, MSC_ERROR_UNKNOWN_VOICE);
        return nullptr;
    }
    const auto encoding = parsed.find("text_encoding");
    session->encoding = encoding == parsed.end() ? std::string("gb2312") : encoding->second;
    msc::SpeechParams& speech = session->speech;
    const bool numbersOk = msc::IntParam(parsed, "speed", 50, &speech.speed)
                           && msc::IntParam(parsed, "volume", 50, &speech.volume)
                           && msc::IntParam(parsed, "pitch", 50, &speech.pitch)
                           && msc::IntParam(parsed, "sample_rate", 16000, &speech.sample_rate);
    const auto inRange = [](int v) { return v >= 0 && v <= 100; };
    if (!numbersOk || !inRange(speech.speed) || !inRange(speech.volume) || !inRange(speech.pitch)
        || (speech.sample_rate != 16000 && speech.sample_rate != 8000) || !msc::KnownEncoding(session->encoding)) {
        SetError(errorCode, MSC_ERROR_INVALID_PARA_VALUE);
        return nullptr;
    }

    State& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.logged_in) {
        SetError(errorCode, MSC_ERROR_NOT_LOGGED_IN);
        return nullptr;
    }
    lib.ids.push_back("msc-tts-" + std::to_string(lib.ids.size() + 1));
    const std::string& id = lib.ids.back();
    lib.sessions[id] = std::move(session);
    SetError(errorCode, MSC_SUCCESS);
    return id.c_str();
}

MSC_API int MSC_CALL QTTSSessionEnd(const char* sessionId, const char* hints)
{
    (void)hints;
    const std::string id = IdOf(sessionId);
    State& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.sessions.erase(id) == 1 ? MSC_SUCCESS : MSC_ERROR_INVALID_HANDLE;
}

MSC_API int MSC_CALL QTTSTextPut(const char* sessionId, const char* text, unsigned int length, const char* params)
{
    (void)params;
    const std::string id = IdOf(sessionId);
    State& lib = Lib();
    std::string encoding;
    msc::SpeechParams speech;
    {
        std::lock_guard<std::mutex> lock(lib.mutex);
        const Session* session = FindSession(lib, id);
        if (!session)
            return MSC_ERROR_INVALID_HANDLE;
        encoding = session->encoding;
        speech = session->speech;
    }
    if (!text || length == 0)
        return MSC_ERROR_INVALID_PARA;
    if (length > MSC_MAX_TEXT_BYTES)
        return MSC_ERROR_TEXT_TOO_LONG;
    std::string utf8;
    if (!msc::ToUtf8(encoding, text, length, &utf8))
        return MSC_ERROR_TEXT_ENCODING;

    // Synthesis runs outside the table's lock: other sessions go on meanwhile.
    std::vector<int16_t> pcm;
    const int result = msc::Engine::Synthesize(utf8, speech, &pcm);
    if (result != MSC_SUCCESS)
        return result;

    std::lock_guard<std::mutex> lock(lib.mutex);
    Session* session = FindSession(lib, id);
    if (!session)
        return MSC_ERROR_INVALID_HANDLE; // ended while it was being spoken
    session->pcm = std::move(pcm);
    session->offset = 0;
    session->has_text = true;
    return MSC_SUCCESS;
}

MSC_API const void* MSC_CALL QTTSAudioGet(const char* sessionId, unsigned int* audioLength, int* status, int* errorCode)
{
    if (audioLength)
        *audioLength = 0;
    const std::string id = IdOf(sessionId);
    State& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    Session* session = FindSession(lib, id);
    if (!session) {
        SetError(errorCode, MSC_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!session->has_text) {
        SetError(errorCode, MSC_ERROR_NO_TEXT);
        return nullptr;
    }
    const size_t chunkSamples = size_t(session->speech.sample_rate) * kChunkSeconds;
    const size_t count = std::min(chunkSamples, session->pcm.size() - session->offset);
    session->chunk.assign(session->pcm.begin() + long(session->offset),
                          session->pcm.begin() + long(session->offset + count));
    session->offset += count;
    SetError(errorCode, MSC_SUCCESS);
    if (status)
        *status = session->offset >= session->pcm.size() ? MSC_TTS_STATUS_LAST : MSC_TTS_STATUS_MORE;
    if (audioLength)
        *audioLength = unsigned(count * sizeof(int16_t));
    return count ? session->chunk.data() : nullptr;
}

} // extern "C"
