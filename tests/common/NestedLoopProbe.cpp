#include "NestedLoopProbe.h"

#include "BlockingWaits.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <private/qthread_p.h>

namespace VelmarTest {

namespace {

/// Events being delivered on the calling thread right now, the one asking included. (Qt exports no
/// type information for its private thread data: this file is built without the vptr check.)
int DeliveriesOnStack()
{
    return QThreadData::get2(QThread::currentThread())->scopeLevel;
}

} // namespace

NestedLoopProbe::NestedLoopProbe()
    : waits_at_start_(::BlockingWaits::Entered())
{
    QCoreApplication::instance()->installEventFilter(this);
}

NestedLoopProbe::~NestedLoopProbe()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

int NestedLoopProbe::BlockingWaits() const
{
    return int(::BlockingWaits::Entered() - waits_at_start_);
}

bool NestedLoopProbe::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Timer:
    case QEvent::SockAct:
    case QEvent::SockClose:
    case QEvent::MetaCall:
        // Qt counts every event being delivered on the thread (this one included): two or more
        // means this one is delivered from inside the handling of another.
        if (QThread::currentThread() == thread() && DeliveriesOnStack() >= 2)
            ++nested_;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace VelmarTest
