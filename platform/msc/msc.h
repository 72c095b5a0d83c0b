#pragma once

// The speech-synthesis library the chat reader loads at run time ("msc": msc.dll, libmsc.so).
//
// Call order: MSPLogin once per process, then per sentence QTTSSessionBegin -> QTTSTextPut ->
// QTTSAudioGet until the status is MSC_TTS_STATUS_LAST -> QTTSSessionEnd; MSPLogout at the end.
// Every function reports 0 on success and one of the MSC_ERROR_* codes otherwise. All functions
// may be called from any thread; sessions are independent of each other.
//
// On Windows the functions are exported by ordinal as well (msc.def): 1 MSPLogin, 2 MSPLogout,
// 30 QTTSSessionBegin, 31 QTTSSessionEnd, 32 QTTSTextPut, 33 QTTSAudioGet.

#if defined(_WIN32)
#define MSC_CALL __stdcall
#if defined(MSC_BUILDING)
#define MSC_API __declspec(dllexport)
#else
#define MSC_API __declspec(dllimport)
#endif
#else
#define MSC_CALL
#define MSC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MSC_SUCCESS = 0,
    MSC_ERROR_INVALID_PARA = 10101,       ///< a null pointer or an empty text where one is needed
    MSC_ERROR_INVALID_PARA_VALUE = 10102, ///< a parameter out of range (speed, volume, pitch, sample_rate)
    MSC_ERROR_INVALID_HANDLE = 10103,     ///< no session of that id
    MSC_ERROR_NOT_LOGGED_IN = 10104,      ///< a session call before MSPLogin (or after MSPLogout)
    MSC_ERROR_INVALID_APPID = 10105,      ///< login parameters without an 8-digit lowercase hex appid
    MSC_ERROR_UNKNOWN_VOICE = 10106,      ///< voice_name missing or not one of the library's voices
    MSC_ERROR_TEXT_ENCODING = 10107,      ///< text not valid in the session's text_encoding
    MSC_ERROR_NO_TEXT = 10108,            ///< QTTSAudioGet before QTTSTextPut
    MSC_ERROR_ENGINE = 10109,             ///< the speech engine or its data could not be used
    MSC_ERROR_TEXT_TOO_LONG = 10110,      ///< more than MSC_MAX_TEXT_BYTES bytes in one QTTSTextPut
};

/// QTTSAudioGet's synthesis status.
enum {
    MSC_TTS_STATUS_MORE = 1, ///< more audio follows
    MSC_TTS_STATUS_LAST = 2, ///< this call returned the last audio of the text
};

#define MSC_MAX_TEXT_BYTES 8192

/// `params`: "appid = <8 lowercase hex digits>, work_dir = <folder>"; user and password are unused
/// (may be null). A second login while logged in succeeds again.
MSC_API int MSC_CALL MSPLogin(const char* user, const char* password, const char* params);
/// Ends the login; open sessions are ended. Without a login it still returns 0.
MSC_API int MSC_CALL MSPLogout(void);

/// Starts a session. `params`: "voice_name = v, text_encoding = gb2312|gbk|utf8, sample_rate =
/// 16000|8000, speed = 0..100, volume = 0..100, pitch = 0..100" (comma-separated, spaces free,
/// other keys ignored; defaults gb2312, 16000, 50, 50, 50). Returns the session id or null with
/// `*errorCode` set. The id's text stays readable for the life of the library and is never given
/// to another session: once the session is ended (QTTSSessionEnd, MSPLogout) calls with it return
/// MSC_ERROR_INVALID_HANDLE, even when they were made while it was being ended.
MSC_API const char* MSC_CALL QTTSSessionBegin(const char* params, int* errorCode);
/// Ends a session and frees its audio; `hints` is informational.
MSC_API int MSC_CALL QTTSSessionEnd(const char* sessionId, const char* hints);
/// Gives the session its text (`length` bytes in the session's encoding); replaces an earlier one.
/// `params` is unused. Synthesis happens here.
MSC_API int MSC_CALL QTTSTextPut(const char* sessionId, const char* text, unsigned int length, const char* params);
/// The next chunk of 16-bit mono little-endian PCM at the session's sample rate: returns a pointer
/// valid until the next call on the session (null when no bytes are left), its length in bytes in
/// `*audioLength`, MSC_TTS_STATUS_LAST in `*status` once the text's audio is complete. A chunk holds
/// up to 10 s of audio, so a chat sentence comes in one.
MSC_API const void* MSC_CALL QTTSAudioGet(const char* sessionId, unsigned int* audioLength, int* status,
                                          int* errorCode);

#ifdef __cplusplus
}
#endif
