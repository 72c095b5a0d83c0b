#include "ObsCloseGuard.h"

#include "BlockingWaits.h"
#include "HostLog.h"

#include <QEvent>
#include <QWidget>

ObsCloseGuard::ObsCloseGuard(QWidget* window, Show show)
    : QObject(window)
    , window_(window)
    , show_(std::move(show))
{
    check_.setInterval(kCheckEveryMs);
    connect(&check_, &QTimer::timeout, this, &ObsCloseGuard::CheckShowEnded);
    window->installEventFilter(this);
}

bool ObsCloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    if (ending_show_ || asking_) {
        event->ignore(); // the window closes once the show has ended, or stays
        return true;
    }
    if (BlockingWaits::Depth() > 0) {
        event->ignore();
        if (!close_pending_) {
            close_pending_ = true;
            qCDebug(lcHost, "ObsCloseGuard: OBS closes once the platform call under way has returned");
            BlockingWaits::WhenIdle(this, [this]() {
                close_pending_ = false;
                if (window_)
                    window_->close();
            });
        }
        return true;
    }
    if (pass_show_ || !show_.on || !show_.on())
        return QObject::eventFilter(watched, event);
    event->ignore();
    if (show_.confirm) {
        asking_ = true;
        const bool leave = show_.confirm();
        asking_ = false;
        if (!leave)
            return true; // the streamer stays
    }
    // The streamer may have waited on the question while the show ended by itself.
    qCInfo(lcHost, "ObsCloseGuard: the show ends before OBS closes");
    ending_show_ = true;
    ending_since_.start();
    if (show_.on())
        show_.end();
    check_.start(); // not at once: Qt ignores a close asked for inside the handling of one
    return true;
}

void ObsCloseGuard::CheckShowEnded()
{
    if (!ending_show_)
        return;
    const bool settled = show_.settled ? show_.settled() : !show_.on();
    if (!settled && ending_since_.elapsed() < kEndShowLimitMs)
        return;
    if (!settled)
        qCWarning(lcHost, "ObsCloseGuard: the show's end was not confirmed within %d ms; OBS closes", kEndShowLimitMs);
    check_.stop();
    ending_show_ = false;
    CloseNow();
}

void ObsCloseGuard::CloseNow()
{
    if (!window_)
        return;
    pass_show_ = true;
    window_->close(); // OBS's own closeEvent runs in here; it may still keep the window open
    // Only a close OBS kept back (its own question, answered no) leaves the window here; a close
    // held for a platform wait comes back through the guard with the show already ended.
    pass_show_ = false;
}
