// A stand-in for the speech library (the six calls of msc.h) whose synthesis waits at a gate the
// test holds: a sentence the reader has taken stays in synthesis until the test opens the gate, so
// what piles up in the reader's queue meanwhile does not depend on the reader's pace. Any login is
// accepted; every sentence comes out as 0.1 s of a 440 Hz tone at 16 kHz.
#include "msc.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

/// The longest a closed gate holds a sentence: a test that fails before opening it must not hang
/// the reader's shutdown for ever.
constexpr auto kLongestHold = std::chrono::seconds(60);
constexpr int kRate = 16000;
constexpr double kPi = 3.14159265358979323846;

struct Session {
    std::vector<int16_t> pcm;
    bool has_text = false;
    bool handed_out = false;
};

struct State {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    unsigned long next_id = 1;
    std::map<std::string, std::unique_ptr<Session>> sessions;
};

State& Lib()
{
    static State state;
    return state;
}

Session* Find(State& lib, const char* id)
{
    if (!id)
        return nullptr;
    const auto found = lib.sessions.find(id);
    return found == lib.sessions.end() ? nullptr : found->second.get();
}

std::vector<int16_t> Tone()
{
    std::vector<int16_t> pcm(kRate / 10);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(8000.0 * std::sin(2.0 * kPi * 440.0 * double(i) / kRate));
    return pcm;
}

} // namespace

extern "C" {

/// Closes the gate: the next synthesis waits until GatedSpeechOpen (at most kLongestHold).
MSC_API void GatedSpeechClose()
{
    State& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.open = false;
}

MSC_API void GatedSpeechOpen()
{
    State& lib = Lib();
    {
        std::lock_guard<std::mutex> lock(lib.mutex);
        lib.open = true;
    }
    lib.opened.notify_all();
}

MSC_API int MSC_CALL MSPLogin(const char*, const char*, const char*)
{
    return MSC_SUCCESS;
}

MSC_API int MSC_CALL MSPLogout(void)
{
    return MSC_SUCCESS;
}

MSC_API const char* MSC_CALL QTTSSessionBegin(const char*, int* errorCode)
{
    State& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    const std::string id = "gated-" + std::to_string(lib.next_id++);
    auto& session = lib.sessions[id];
    session = std::make_unique<Session>();
    if (errorCode)
        *errorCode = MSC_SUCCESS;
    return lib.sessions.find(id)->first.c_str();
}

MSC_API int MSC_CALL QTTSSessionEnd(const char* sessionId, const char*)
{
    State& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.sessions.erase(sessionId ? sessionId : "") ? MSC_SUCCESS : MSC_ERROR_INVALID_HANDLE;
}

MSC_API int MSC_CALL QTTSTextPut(const char* sessionId, const char* text, unsigned int length, const char*)
{
    State& lib = Lib();
    std::unique_lock<std::mutex> lock(lib.mutex);
    if (!Find(lib, sessionId))
        return MSC_ERROR_INVALID_HANDLE;
    if (!text || length == 0)
        return MSC_ERROR_INVALID_PARA;
    lib.opened.wait_for(lock, kLongestHold, [&lib]() { return lib.open; });
    Session* session = Find(lib, sessionId); // ended meanwhile?
    if (!session)
        return MSC_ERROR_INVALID_HANDLE;
    session->pcm = Tone();
    session->has_text = true;
    return MSC_SUCCESS;
}

MSC_API const void* MSC_CALL QTTSAudioGet(const char* sessionId, unsigned int* audioLength, int* status, int* errorCode)
{
    State& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    *audioLength = 0;
    Session* session = Find(lib, sessionId);
    if (!session || !session->has_text) {
        if (errorCode)
            *errorCode = session ? MSC_ERROR_NO_TEXT : MSC_ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (errorCode)
        *errorCode = MSC_SUCCESS;
    *status = MSC_TTS_STATUS_LAST;
    if (session->handed_out)
        return nullptr;
    session->handed_out = true;
    *audioLength = unsigned(session->pcm.size() * sizeof(int16_t));
    return session->pcm.data();
}

} // extern "C"
