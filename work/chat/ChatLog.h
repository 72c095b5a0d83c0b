#pragma once

#include <QLoggingCategory>

// Diagnostics of the chat client: the debug category "velmar.chat" for traces, and LogChatLine for
// the lines of the process log.
Q_DECLARE_LOGGING_CATEGORY(lcVelmarChat)

/// One line of the process log. The format and every %s argument are UTF-8; the line is handed
/// to LogManager in the local 8-bit code page, as the log expects. Never pass secrets.
void LogChatLine(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
