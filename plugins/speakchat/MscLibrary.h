#pragma once

#include <QString>

/// The speech library's six calls, resolved at run time. Windows: msc.dll by ordinal (1, 2,
/// 30-33), standard calling convention; elsewhere libmsc.so by name. A library that is missing or
/// lacks a call leaves the table unloaded with the reason in ErrorString().
#if defined(_WIN32)
#define MSC_LIBRARY_CALL __stdcall
#else
#define MSC_LIBRARY_CALL
#endif

class MscLibrary {
public:
    using LoginFn = int(MSC_LIBRARY_CALL*)(const char* user, const char* password, const char* params);
    using LogoutFn = int(MSC_LIBRARY_CALL*)();
    using SessionBeginFn = const char*(MSC_LIBRARY_CALL*)(const char* params, int* errorCode);
    using SessionEndFn = int(MSC_LIBRARY_CALL*)(const char* sessionId, const char* hints);
    using TextPutFn = int(MSC_LIBRARY_CALL*)(const char* sessionId, const char* text, unsigned int length,
                                             const char* params);
    using AudioGetFn = const void*(MSC_LIBRARY_CALL*)(const char* sessionId, unsigned int* audioLength, int* status,
                                                      int* errorCode);

    /// Synthesis status of the last chunk.
    static constexpr int kStatusLast = 2;

    MscLibrary() = default;
    ~MscLibrary();
    MscLibrary(const MscLibrary&) = delete;
    MscLibrary& operator=(const MscLibrary&) = delete;

    /// `name` is a bare name ("msc": the platform's file name, found on the library path) or a
    /// path to the file. True when all six calls were found.
    bool Load(const QString& name);
    bool IsLoaded() const { return handle_ != nullptr; }
    QString ErrorString() const { return error_; }

    LoginFn Login = nullptr;
    LogoutFn Logout = nullptr;
    SessionBeginFn SessionBegin = nullptr;
    SessionEndFn SessionEnd = nullptr;
    TextPutFn TextPut = nullptr;
    AudioGetFn AudioGet = nullptr;

private:
    void Unload();

    void* handle_ = nullptr;
    QString error_;
};
