#include "BlockingWaits.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <deque>
#include <utility>

namespace {

struct Deferred {
    QPointer<QObject> context;
    std::function<void()> fn;
};

/// Per thread: the waits on its stack and what waits for them to return. Only the owning thread
/// touches its own state; other threads hand their calls over through the context's event queue.
struct ThreadWaits {
    int depth = 0;
    std::deque<Deferred> deferred;
};

ThreadWaits& Local()
{
    thread_local ThreadWaits waits;
    return waits;
}

void RunOrDefer(QObject* context, std::function<void()> fn);

void Post(QObject* context, std::function<void()> fn)
{
    // Re-checked when it runs: the queued call may be dispatched by a wait's nested loop.
    QMetaObject::invokeMethod(
        context, [context, fn = std::move(fn)]() mutable { RunOrDefer(context, std::move(fn)); },
        Qt::QueuedConnection);
}

void RunOrDefer(QObject* context, std::function<void()> fn)
{
    ThreadWaits& waits = Local();
    if (waits.depth > 0) {
        waits.deferred.push_back({QPointer<QObject>(context), std::move(fn)});
        return;
    }
    fn();
}

} // namespace

int BlockingWaits::Depth()
{
    return Local().depth;
}

void BlockingWaits::WhenIdle(QObject* context, std::function<void()> fn)
{
    if (!context || !fn)
        return;
    Post(context, std::move(fn));
}

BlockingWaits::Scope::Scope()
{
    ++Local().depth;
}

BlockingWaits::Scope::~Scope()
{
    ThreadWaits& waits = Local();
    if (--waits.depth > 0)
        return;
    // The outermost wait returned: hand the deferred calls back to their event loops, in order.
    std::deque<Deferred> ready;
    ready.swap(waits.deferred);
    for (Deferred& d : ready) {
        if (d.context)
            Post(d.context, std::move(d.fn));
    }
}
