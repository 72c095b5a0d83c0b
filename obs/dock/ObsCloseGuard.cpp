#include "ObsCloseGuard.h"

#include "BlockingWaits.h"
#include "HostLog.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

ObsCloseGuard::ObsCloseGuard(QWidget* window)
    : QObject(window)
{
    window->installEventFilter(this);
}

bool ObsCloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Close || BlockingWaits::Depth() == 0)
        return QObject::eventFilter(watched, event);
    event->ignore();
    if (!close_pending_) {
        close_pending_ = true;
        qCDebug(lcHost, "ObsCloseGuard: OBS closes once the platform call under way has returned");
        QPointer<QWidget> window(qobject_cast<QWidget*>(watched));
        BlockingWaits::WhenIdle(this, [this, window]() {
            close_pending_ = false;
            if (window)
                window->close();
        });
    }
    return true;
}
