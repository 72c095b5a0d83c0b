/*
 * Forwards printf-style failure messages to the process log file and defines the OBSApi trace
 * category.
 */
#include "ObsLog_p.h"

#include "LogManager.h"

#include <cstdarg>

Q_LOGGING_CATEGORY(lcObsApi, "velmar.obsapi", QtInfoMsg)

void ObsLogFailure(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Singleton<LogManager>::Instance(true)->ToFileV(format, args);
    va_end(args);
}
