#pragma once

// The room manager's clock: the date and time the dialog's tables show, and the time limit of an
// unblock waiting for the chat server's word. Everything in the plug-in that depends on time reads
// the current clock, so that a test sets the time and moves it on instead of waiting for it (the
// library's "RoomwardenUseClock" export installs one).

#include <QDateTime>

#include <functional>

class QObject;

class RoomwardenClock {
public:
    virtual ~RoomwardenClock() = default;

    /// The local date and time.
    virtual QDateTime Now() const = 0;
    /// Calls `expired` once, on the calling (main) thread, `ms` milliseconds from now; never when
    /// `context` was destroyed before.
    virtual void CallAfter(int ms, QObject* context, std::function<void()> expired) = 0;

    /// The installed clock, otherwise the system's (QDateTime::currentDateTime, QTimer).
    static RoomwardenClock* Current();
    /// Installs `clock` (not owned; it must outlive its use); null goes back to the system's.
    static void Install(RoomwardenClock* clock);
};
