#pragma once

#include "velmar_utils_export.h"

#include <functional>
#include <initializer_list>

/// POSIX signals brought to the event loop: `handler` runs on the GUI thread, once for each
/// delivery of any of `signalNumbers`. The signal handler itself only writes a byte to a pipe, the one
/// thing it may safely do; the loop reads the pipe. Call after the application object exists, and
/// give each signal to one call only. False when there is no application object or no pipe.
VELMAR_UTILS_EXPORT bool RunOnSignals(std::initializer_list<int> signalNumbers, std::function<void()> handler);
