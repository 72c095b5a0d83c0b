/*
 * Supplies the default clock, built on QDateTime and QTimer. It also keeps the pointer that
 * Install sets, which Current prefers when it is not null.
 */
#include "RoomwardenClock.h"

#include <QTimer>

namespace {

class SystemClock final : public RoomwardenClock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
    void CallAfter(int ms, QObject* context, std::function<void()> expired) override
    {
        // Qt never calls a single-shot functor whose context object was destroyed before the
        // timeout.
        QTimer::singleShot(ms, context, std::move(expired));
    }
};

RoomwardenClock* g_installed = nullptr;

} // namespace

RoomwardenClock* RoomwardenClock::Current()
{
    // The system clock is created on first use and lives until the process ends.
    static SystemClock system;
    return g_installed ? g_installed : &system;
}

void RoomwardenClock::Install(RoomwardenClock* clock)
{
    g_installed = clock;
}
