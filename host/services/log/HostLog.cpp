#include "HostLog.h"

#include "LogManager.h"

#include <cstdarg>

// Traces only: what a person needs the programs print themselves, failures go to the log file.
Q_LOGGING_CATEGORY(lcHost, "velmar.host", QtWarningMsg)

void HostLogFailure(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Singleton<LogManager>::Instance(true)->ToFileV(format, args);
    va_end(args);
}
