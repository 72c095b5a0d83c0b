/*
 * Formats a printf-style failure message into a buffer sized by a first measuring pass, then
 * writes it to the log manager's file.
 */
#include "HostLog.h"

#include "LogManager.h"

#include <QByteArray>

#include <cstdarg>
#include <cstdio>

Q_LOGGING_CATEGORY(lcHost, "velmar.host", QtInfoMsg)

void HostLogFailure(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring call consumes its list, so it gets a copy and the real list stays fresh for
    // the second pass.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    QByteArray text;
    if (length > 0) {
        text.resize(length);
        std::vsnprintf(text.data(), size_t(length) + 1, format, args);
    }
    va_end(args);
    Singleton<LogManager>::Instance(true)->ToFile("%s", text.constData());
}
