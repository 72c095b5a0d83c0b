#pragma once
// Shared by the fuzz targets: a quiet process and a check that stops the run with a message.

#include <cstdio>
#include <cstdlib>

// The agent's targets are plain C++: the Qt part is there only where Qt is linked.
#if __has_include(<QtGlobal>)
#include <QtGlobal>

#if __has_include("LogManager.h")
#include "LogManager.h"
#endif

namespace FuzzSupport {

/// No Qt debug output and, where the process log is linked, a log that goes nowhere: millions of
/// rejected inputs must neither flood the terminal nor grow a log.txt in the working folder.
inline void QuietProcess()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "qFatal: %s\n", qUtf8Printable(text));
            std::abort();
        }
    });
#if __has_include("LogManager.h")
    Singleton<LogManager>::Replace(new LogManager(QStringLiteral("/dev/null")));
#endif
}

} // namespace FuzzSupport
#endif

/// A broken invariant: printed with its place, then abort(), which libFuzzer reports as a crash
/// with the input saved.
#define FUZZ_CHECK(condition)                                                                        \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);       \
            std::abort();                                                                            \
        }                                                                                            \
    } while (false)
