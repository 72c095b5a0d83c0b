#pragma once
// A LiveOutput the test drives and a LiveClock the test advances.

#include "LiveClock.h"
#include "LiveOutput.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace lt {

/// Records every Start and Stop; Connected and Failed come when the test emits them.
class FakeOutput : public LiveOutput {
    Q_OBJECT
public:
    void Start(const QString& pushUrl) override { urls << pushUrl; }
    void Stop() override
    {
        ++stops;
        emit Stopped();
    }
    LiveOutputStats Stats() const override { return stats; }

    QStringList urls;
    int stops = 0;
    LiveOutputStats stats;
};

/// Time moves only when the test says so. Every delay asked for is kept in `asked`, in order.
class TestClock : public LiveClock {
public:
    int After(int ms, std::function<void()> fn) override
    {
        asked << ms;
        pending_.append({++next_, now_ + ms, std::move(fn)});
        return next_;
    }
    void Cancel(int handle) override
    {
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [handle](const Timer& t) { return t.handle == handle; }),
                       pending_.end());
    }
    /// Runs, in time order, every timer due within `ms` from now (including ones they start).
    void Advance(qint64 ms)
    {
        const qint64 target = now_ + ms;
        for (int guard = 0; guard < 10000; ++guard) {
            auto next = std::min_element(pending_.begin(), pending_.end(),
                                         [](const Timer& a, const Timer& b) { return a.due < b.due; });
            if (next == pending_.end() || next->due > target)
                break;
            const Timer timer = *next;
            pending_.erase(next);
            now_ = timer.due;
            timer.fn();
        }
        now_ = target;
    }
    /// Delays of the timers still pending, from their start.
    int PendingCount() const { return pending_.size(); }

    QList<int> asked;

private:
    struct Timer {
        int handle;
        qint64 due;
        std::function<void()> fn;
    };
    QList<Timer> pending_;
    qint64 now_ = 0;
    int next_ = 0;
};

} // namespace lt
