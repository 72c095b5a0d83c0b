/*
 * Waiting helpers for tests, plus WindowAnswerer, an application-wide event filter that acts on a
 * chosen window once it is shown. AnswerDialog creates answerers that delete themselves when
 * finished and records them in a list of QPointers. CancelPendingAnswers deletes any of those
 * still alive, so a test can leave no answerer behind.
 */
#include "SignalWaits.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

bool VelmarTest::WaitForCount(QSignalSpy& spy, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // For example, with count 3 and a spy at 1, each pass waits only for the time still left on
    // the one deadline.
    while (spy.count() < count) {
        const qint64 left = deadline.remainingTime();
        // spy.wait returns false on timeout; the count is checked again in case the signals
        // arrived anyway.
        if (left <= 0 || !spy.wait(int(left)))
            return spy.count() >= count;
    }
    return true;
}

bool VelmarTest::WaitForThread(QThread& thread, int timeoutMs)
{
    QEventLoop loop;
    // Queued to this thread: by the time it arrives, what the thread queued before has arrived too.
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // If the thread has already finished, its finished signal was sent before the connect, so
    // exec() would sit out the whole timeout.
    if (!thread.isFinished())
        loop.exec();
    if (!thread.isFinished())
        return false;
    QCoreApplication::sendPostedEvents(); // what it queued just before it ended
    // After finished the thread can still be winding down; wait reports whether it has fully
    // ended.
    return thread.wait(1000);
}

VelmarTest::WindowAnswerer::WindowAnswerer(const QString& objectName, std::function<void(QWidget*)> action,
                                           int timeoutMs, Times times)
    : object_name_(objectName)
    , action_(std::move(action))
    , times_(times)
{
    qApp->installEventFilter(this);
    // Only Once answerers get a timeout; the others stay until they are deleted.
    if (times_ == Once)
        QTimer::singleShot(timeoutMs, this, [this] { GiveUp(); });
}

VelmarTest::WindowAnswerer::~WindowAnswerer()
{
    qApp->removeEventFilter(this);
}

bool VelmarTest::WindowAnswerer::eventFilter(QObject* watched, QEvent* event)
{
    // pending_ lets only one answer be scheduled at a time; Show events that arrive meanwhile are
    // ignored.
    if (event->type() == QEvent::Show && !(times_ == Once && answered_ > 0) && !pending_ && !expired_
        && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // With an empty name, any modal window matches.
        const bool wanted = object_name_.isEmpty() ? widget->isModal() : widget->objectName() == object_name_;
        if (widget->isWindow() && wanted) {
            // The window is not on screen yet; act once the event loop (its exec(), if modal) runs.
            pending_ = true;
            // The QPointer turns null if the window is deleted before the timer fires, and then
            // Answer is skipped.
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
    if (times_ == Once) {
        if (answered_ > 0)
            return;
        // The filter is removed before action_ runs, so windows that the action opens are not
        // caught.
        qApp->removeEventFilter(this);
    }
    ++answered_;
    action_(window);
    if (delete_when_done_ && times_ == Once)
        deleteLater();
}

void VelmarTest::WindowAnswerer::DeleteWhenDone()
{
    delete_when_done_ = true;
    // With qApp as its parent, an answerer that never finishes is still deleted together with the
    // application.
    setParent(qApp);
}

void VelmarTest::WindowAnswerer::GiveUp()
{
    // A pending answer is already scheduled, so giving up now would cancel a window that did
    // appear.
    if (answered_ > 0 || pending_)
        return;
    expired_ = true;
    qApp->removeEventFilter(this);
    // Whatever modal window is up is not the one expected; the test cannot go on while it is.
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
    if (delete_when_done_)
        deleteLater();
}

namespace {

QList<QPointer<VelmarTest::WindowAnswerer>>& PendingAnswers()
{
    static QList<QPointer<VelmarTest::WindowAnswerer>> answers;
    return answers;
}

} // namespace

void VelmarTest::CancelPendingAnswers()
{
    // Answerers that have already deleted themselves show up as null here, and deleting null does
    // nothing.
    for (const QPointer<WindowAnswerer>& answerer : PendingAnswers())
        delete answerer.data();
    PendingAnswers().clear();
}

void VelmarTest::AnswerDialog(const QString& objectName, std::function<void(QDialog*)> answer)
{
    auto* answerer = new WindowAnswerer(objectName, [answer](QWidget* window) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (!dialog)
            return;
        answer(dialog);
        // If the answer left the dialog open, its close_btn is clicked so that its exec() returns.
        if (dialog->isVisible()) {
            if (auto* close = dialog->findChild<QPushButton*>(QStringLiteral("close_btn")))
                close->click();
        }
    });
    answerer->DeleteWhenDone();
    // Prunes entries whose answerer is already gone, so the list does not grow with each call.
    PendingAnswers().removeAll(nullptr);
    PendingAnswers().append(answerer);
}
