#pragma once

// The host's logging: failures once to the process log ("log.txt"), traces to "velmar.host".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHost)

void HostLogFailure(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
