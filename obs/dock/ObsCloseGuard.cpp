#include "ObsCloseGuard.h"

#include "BlockingWaits.h"
#include "HostLog.h"
#include "KitTranslations.h"

#include <QEvent>
#include <QMessageBox>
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
    if (ending_show_ || question_) {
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
    if (!show_.askFirst || show_.askFirst())
        Ask();
    else
        EndShowThenClose();
    return true;
}

void ObsCloseGuard::Ask()
{
    // Window-modal and opened, not exec()'d: OBS goes on drawing (and streaming), the close event
    // returns at once, and the answer comes from the event loop.
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("退出"),
                                QStringLiteral("正在直播。退出 OBS 会结束这场直播，确定退出吗？"),
                                QMessageBox::Yes | QMessageBox::No, window_);
    box->setObjectName(QLatin1String(kQuestionName));
    box->setDefaultButton(QMessageBox::No);
    // OBS keeps its own translations (and no Qt catalog is put into its application), so the
    // box's standard buttons get the kit's Chinese texts: "是"/"否", not "Yes"/"No".
    KitTranslations::SpeakChinese(box);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this,
            [this, box]() { HandleAnswer(box->standardButton(box->clickedButton()) == QMessageBox::Yes); });
    question_ = box;
    box->open();
}

void ObsCloseGuard::HandleAnswer(bool leave)
{
    question_ = nullptr;
    if (!leave || !window_)
        return; // the streamer stays
    EndShowThenClose();
}

void ObsCloseGuard::EndShowThenClose()
{
    qCInfo(lcHost, "ObsCloseGuard: the show ends before OBS closes");
    ending_show_ = true;
    ending_since_.start();
    if (show_.on()) // it may have ended by itself while the streamer read the question
        show_.end();
    check_.start(); // not at once: Qt ignores a close asked for inside the handling of one
}

void ObsCloseGuard::CheckShowEnded()
{
    if (!ending_show_)
        return;
    const bool settled = show_.settled ? show_.settled() : !show_.on();
    if (!settled && ending_since_.elapsed() < kEndShowLimitMs)
        return;
    if (BlockingWaits::Depth() > 0)
        return; // a plug-in's wait spins this: OBS closes once it has returned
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
    // Only a close OBS kept back (its own question, answered no) leaves the window here.
    pass_show_ = false;
}
