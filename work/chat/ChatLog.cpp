/*
 * Defines the chat trace category, which by default shows only warnings and above, and writes
 * printf-style lines to the process log.
 */
#include "ChatLog.h"

#include "LogManager.h"

#include <QString>

#include <cstdarg>

Q_LOGGING_CATEGORY(lcVelmarChat, "velmar.chat", QtWarningMsg)

void LogChatLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const QString line = QString::vasprintf(format, args);
    va_end(args);
    Singleton<LogManager>::Instance(true)->ToFile("%s", line.toLocal8Bit().constData());
}
