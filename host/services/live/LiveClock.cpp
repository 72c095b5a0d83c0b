/*
 * Implements LiveClock with one single-shot QTimer per handle, kept in timers_ until it fires or
 * is cancelled.
 */
#include "LiveClock.h"

#include <QTimer>

LiveClock::~LiveClock() = default;

QtLiveClock::QtLiveClock(QObject* parent)
    : QObject(parent)
{
}

QtLiveClock::~QtLiveClock() = default; // the timers are children

int QtLiveClock::After(int ms, std::function<void()> fn)
{
    const int handle = ++next_;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, handle, fn = std::move(fn)] {
        // The timer leaves the table before fn runs, so a Cancel of its own handle from fn finds
        // nothing; deleteLater is used because the timer is still emitting.
        if (QTimer* spent = timers_.take(handle))
            spent->deleteLater();
        fn();
    });
    timers_.insert(handle, timer);
    timer->start(qMax(0, ms));
    return handle;
}

void QtLiveClock::Cancel(int handle)
{
    if (QTimer* timer = timers_.take(handle)) {
        timer->stop();
        timer->deleteLater();
    }
}
