/*
 * Loads the speech library on POSIX systems with dlopen and fills the six call pointers by symbol
 * name. A bare name becomes lib<name>.so and is tried in the program's and plug-in's folders
 * before the system's library path. Any failure leaves the handle and every pointer null, with the
 * reason stored for ErrorString.
 */
#include "MscLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace {

/// Where a bare library name is looked for, as Windows looks next to the program first: the
/// program's folder, this plug-in's folder and its parent, then the system's library path.
QStringList Candidates(const QString& file)
{
    QStringList candidates;
    // applicationDirPath needs an application object, so without one the program's folder is not
    // searched.
    if (QCoreApplication::instance())
        candidates << QDir(QCoreApplication::applicationDirPath()).filePath(file);
    Dl_info self{};
    // dladdr on a function of this file names the loaded plug-in file itself, so its folder is
    // found wherever the host runs.
    if (dladdr(reinterpret_cast<void*>(&Candidates), &self) && self.dli_fname) {
        const QDir here = QFileInfo(QFile::decodeName(self.dli_fname)).absoluteDir();
        candidates << here.filePath(file) << QDir(here.filePath(QStringLiteral(".."))).filePath(file);
    }
    // Only existing files go in, each once after cleanPath, so one folder reached two ways is not
    // opened twice.
    QStringList existing;
    for (const QString& candidate : candidates) {
        const QString clean = QDir::cleanPath(candidate);
        if (QFileInfo::exists(clean) && !existing.contains(clean))
            existing << clean;
    }
    // The bare name comes last so dlopen searches the system's path: "msc" with only the program
    // folder holding it gives "<program folder>/libmsc.so", then "libmsc.so".
    existing << file;
    return existing;
}

} // namespace

MscLibrary::~MscLibrary()
{
    Unload();
}

void MscLibrary::Unload()
{
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
    Login = nullptr;
    Logout = nullptr;
    SessionBegin = nullptr;
    SessionEnd = nullptr;
    TextPut = nullptr;
    AudioGet = nullptr;
}

bool MscLibrary::Load(const QString& name)
{
    Unload();
    // A name with a slash is opened as given, with no prefix or suffix added.
    const bool isPath = name.contains(QLatin1Char('/'));
    const QString file = isPath ? name : QStringLiteral("lib%1.so").arg(name);
    void* handle = nullptr;
    for (const QString& candidate : isPath ? QStringList{file} : Candidates(file)) {
        // RTLD_NOW makes unresolved symbols of the library fail here, not at the first speech
        // call.
        handle = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
    }
    if (!handle) {
        // The message belongs to the last candidate tried.
        const char* why = dlerror();
        error_ = QString::fromLocal8Bit(why ? why : "dlopen failed");
        return false;
    }
    const auto resolve = [handle](const char* symbol) { return dlsym(handle, symbol); };
    Login = reinterpret_cast<LoginFn>(resolve("MSPLogin"));
    Logout = reinterpret_cast<LogoutFn>(resolve("MSPLogout"));
    SessionBegin = reinterpret_cast<SessionBeginFn>(resolve("QTTSSessionBegin"));
    SessionEnd = reinterpret_cast<SessionEndFn>(resolve("QTTSSessionEnd"));
    TextPut = reinterpret_cast<TextPutFn>(resolve("QTTSTextPut"));
    AudioGet = reinterpret_cast<AudioGetFn>(resolve("QTTSAudioGet"));
    // Stored before the check so that Unload closes the handle when a call is missing.
    handle_ = handle;
    if (!Login || !Logout || !SessionBegin || !SessionEnd || !TextPut || !AudioGet) {
        Unload();
        error_ = QStringLiteral("%1 lacks one of the speech calls").arg(file);
        return false;
    }
    error_.clear();
    return true;
}
