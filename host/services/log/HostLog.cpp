#include "HostLog.h"

#include "LogManager.h"

#include <cstdarg>

Q_LOGGING_CATEGORY(lcHost, "velmar.host", QtInfoMsg)

void HostLogFailure(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Singleton<LogManager>::Instance(true)->ToFileV(format, args);
    va_end(args);
}
