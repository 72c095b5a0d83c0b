#pragma once

// Logging inside OBSApi: failures once to the process log, traces to the category "velmar.obsapi".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcObsApi)

void ObsLogFailure(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
