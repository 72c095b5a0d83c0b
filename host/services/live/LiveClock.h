#pragma once

#include <QHash>
#include <QObject>

#include <functional>

class QTimer;

/// The single-shot timers of a live session (the reconnect back-off, the report interval, the
/// back-off reset). A session takes the real one; tests hand in a clock they advance themselves.
class LiveClock {
public:
    virtual ~LiveClock();
    /// Runs `fn` once, `ms` milliseconds from now, unless cancelled first; returns a handle > 0.
    virtual int After(int ms, std::function<void()> fn) = 0;
    /// Forgets a pending timer; unknown or spent handles are ignored.
    virtual void Cancel(int handle) = 0;
};

/// LiveClock on QTimer, for the thread that creates it.
class QtLiveClock : public QObject, public LiveClock {
    Q_OBJECT
public:
    explicit QtLiveClock(QObject* parent = nullptr);
    ~QtLiveClock() override;

    int After(int ms, std::function<void()> fn) override;
    void Cancel(int handle) override;

private:
    QHash<int, QTimer*> timers_;
    int next_ = 0;
};
