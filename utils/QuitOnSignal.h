#pragma once

#include "velmar_utils_export.h"

#include <functional>

/// Makes Ctrl-C and a termination request (SIGINT/SIGTERM; console close on Windows) end the
/// application's event loop through QCoreApplication::quit(), so that the program shuts down the
/// normal way: destructors run, files are flushed, child servers stop. Call once, after the
/// application object exists.
///
/// With `quit`, that function runs instead (on the GUI thread, from the event loop), for programs
/// that end through their own path: QCoreApplication::quit() also ends every nested event loop
/// and keeps new ones from running, so a modal dialog could not be opened on the way out.
VELMAR_UTILS_EXPORT void QuitOnSignal(std::function<void()> quit = {});
