#pragma once

#include "velmar_utils_export.h"

#include <QObject>

#include <functional>

/// The blocking platform waits (HttpManager::Block_WaitReply and its nested event loop) on the
/// current thread's stack, and work deferred until none is.
///
/// A blocking wait handles every event of its thread while it spins, so a timer or a signal that
/// opens a modal dialog or starts another long wait from there nests it inside the wait: the outer
/// call cannot return until the inner one has. Such work goes through WhenIdle instead and runs
/// once the outermost wait has returned.
class VELMAR_UTILS_EXPORT BlockingWaits {
public:
    BlockingWaits() = delete;

    /// Blocking waits on the calling thread's stack.
    static int Depth();
    /// Blocking waits the calling thread has entered so far (for tests that prove there were none).
    static long long Entered();

    /// Runs `fn` on `context`'s thread, from its event loop, at a moment when no blocking wait is on
    /// that thread's stack: soon when there is none now, else after the outermost one has returned.
    /// Never runs inside a wait and never synchronously from this call. Calls handed over on one
    /// thread for contexts of one thread run in the order they were handed over, whether or not a
    /// wait held them. Dropped when `context` is destroyed first.
    static void WhenIdle(QObject* context, std::function<void()> fn);

    /// Counts one blocking wait for as long as it lives (the waits themselves hold one).
    class VELMAR_UTILS_EXPORT Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};
