#include "SignalWaits.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

bool VelmarTest::WaitForCount(QSignalSpy& spy, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (spy.count() < count) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !spy.wait(int(left)))
            return spy.count() >= count;
    }
    return true;
}

VelmarTest::WindowAnswerer::WindowAnswerer(const QString& objectName, std::function<void(QWidget*)> action,
                                           int timeoutMs)
    : objectName_(objectName)
    , action_(std::move(action))
{
    qApp->installEventFilter(this);
    QTimer::singleShot(timeoutMs, this, [this] { GiveUp(); });
}

VelmarTest::WindowAnswerer::~WindowAnswerer()
{
    qApp->removeEventFilter(this);
}

bool VelmarTest::WindowAnswerer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && !answered_ && !pending_ && !expired_ && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && (objectName_.isEmpty() || widget->objectName() == objectName_)) {
            // The window is not on screen yet; act once the event loop (its exec(), if modal) runs.
            pending_ = true;
            QPointer<QWidget> window(widget);
            QTimer::singleShot(0, this, [this, window] {
                pending_ = false;
                if (window)
                    Answer(window);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void VelmarTest::WindowAnswerer::Answer(QWidget* window)
{
    if (answered_)
        return;
    answered_ = true;
    qApp->removeEventFilter(this);
    action_(window);
}

void VelmarTest::WindowAnswerer::GiveUp()
{
    if (answered_ || pending_)
        return;
    expired_ = true;
    qApp->removeEventFilter(this);
    // Whatever modal window is up is not the one expected; the test cannot go on while it is.
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
}
