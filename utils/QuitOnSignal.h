#pragma once

#include "velmar_utils_export.h"

/// Makes Ctrl-C and a termination request (SIGINT/SIGTERM; console close on Windows) end the
/// application's event loop through QCoreApplication::quit(), so that the program shuts down the
/// normal way: destructors run, files are flushed, child servers stop. Call once, after the
/// application object exists.
VELMAR_UTILS_EXPORT void QuitOnSignal();
