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
    long long entered = 0;
    std::deque<Deferred> deferred;
};

ThreadWaits& Local()
{
    thread_local ThreadWaits waits;
    return waits;
}

void Drain();

/// Runs on the context's thread: the call joins that thread's queue, which runs in order.
void Enqueue(QObject* context, std::function<void()> fn)
{
    Local().deferred.push_back({QPointer<QObject>(context), std::move(fn)});
    Drain();
}

void Post(QObject* context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(
        context, [context, fn = std::move(fn)]() mutable { Enqueue(context, std::move(fn)); }, Qt::QueuedConnection);
}

/// Runs the queued calls, oldest first, while no wait is on the stack. A call that starts a wait
/// leaves the rest queued (the waits' end drains them); a call that runs an event loop of another
/// kind (a modal dialog) lets the later calls run inside it, still in order.
void Drain()
{
    ThreadWaits& waits = Local();
    while (waits.depth == 0 && !waits.deferred.empty()) {
        Deferred next = std::move(waits.deferred.front());
        waits.deferred.pop_front();
        if (next.context)
            next.fn();
    }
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

long long BlockingWaits::Entered()
{
    return Local().entered;
}

BlockingWaits::Scope::Scope()
{
    ++Local().depth;
    ++Local().entered;
}

BlockingWaits::Scope::~Scope()
{
    ThreadWaits& waits = Local();
    if (--waits.depth > 0 || waits.deferred.empty())
        return;
    // The outermost wait returned: what waited for it runs from the event loop, in order. One
    // posted drain is enough; any later one finds the queue empty.
    QObject* context = waits.deferred.front().context.data();
    for (const Deferred& d : waits.deferred) {
        if (d.context) {
            context = d.context.data();
            break;
        }
    }
    if (context)
        QMetaObject::invokeMethod(context, [] { Drain(); }, Qt::QueuedConnection);
    else
        waits.deferred.clear(); // every context is gone
}
