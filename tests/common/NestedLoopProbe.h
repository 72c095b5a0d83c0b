#pragma once

// Proof that code under test runs no nested event loop on the GUI thread: a blocking platform wait,
// a QEventLoop of its own, a modal dialog's exec(), processEvents() called from a handler.

#include <QObject>

namespace VelmarTest {

/// Watches the events the application delivers on the thread it was made on, from its making to its
/// end. An event that only an event loop delivers (a timer, a socket notice, a queued call) arriving
/// while another event is still being handled means that a loop runs inside that handler: a nested
/// loop. The test's own waits (QSignalSpy::wait, QTRY_*, qWait) run from the test function, outside
/// any handler, and do not count. BlockingWaits' count of the engine's waits is kept too (a wait may
/// end before it delivers anything).
class NestedLoopProbe : public QObject {
public:
    NestedLoopProbe();
    ~NestedLoopProbe() override;

    /// Loop-only events delivered inside another event's handling since the probe was made.
    int NestedEvents() const { return nested_; }
    /// Blocking platform waits entered on this thread since the probe was made.
    int BlockingWaits() const;
    /// True when nothing nested: no loop inside a handler and no blocking wait.
    bool Clean() const { return nested_ == 0 && BlockingWaits() == 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int nested_ = 0;
    long long waits_at_start_ = 0;
};

} // namespace VelmarTest
