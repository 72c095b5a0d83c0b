/*
 * Builds a row with a label and a button, and the row's visibility follows SessionWatch::Notice,
 * refreshed on each StateChanged. The button opens one LoginDialog with LoginFlow in renewal mode.
 * When the dialog finishes with result 0, the watch gets SignedInAgain, whose state change hides
 * the row. When a LiveSession is given, its SignInNeeded reaches the watch's HandleAnswer, and the
 * watch's SignedIn calls the show's SignedInAgain.
 */
#include "SignInNotice.h"

#include "LiveSession.h"
#include "LoginDialog.h"
#include "LoginFlow.h"
#include "ProblemInk.h"
#include "SessionWatch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

SignInNotice::SignInNotice(SessionWatch& watch, LoginFlow& flow, LiveSession* live, QWidget* parent)
    : QWidget(parent)
    , watch_(watch)
    , flow_(flow)
{
    setObjectName(QStringLiteral("sign_in_notice"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("sign_in_notice_text"));
    text_->setWordWrap(true);
    button_ = new QPushButton(QStringLiteral("重新登录"), this);
    button_->setObjectName(QStringLiteral("sign_in_again_btn"));
    layout->addWidget(text_, 1);
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, &SignInNotice::HandleRenew);
    connect(&watch_, &SessionWatch::StateChanged, this, &SignInNotice::Refresh);
    if (live) {
        connect(live, &LiveSession::SignInNeeded, &watch_, &SessionWatch::HandleAnswer);
        connect(&watch_, &SessionWatch::SignedIn, live, &LiveSession::SignedInAgain);
    }
    // The row starts hidden unless the watch is already in SignInNeeded.
    Refresh();
}

SignInNotice::~SignInNotice() = default;

void SignInNotice::HandleRenew()
{
    // dialog_ turns null once WA_DeleteOnClose deletes the closed dialog, so the next click builds
    // a new one.
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    flow_.SetRenewal(true);
    dialog_ = new LoginDialog(flow_, window());
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog_, &QDialog::finished, this, [this](int result) {
        // Renewal mode ends whatever the result, so a cancelled dialog leaves the flow in normal
        // mode.
        flow_.SetRenewal(false);
        if (result == 0) // signed in: the store holds the new token
            watch_.SignedInAgain();
    });
    dialog_->open(); // no nested event loop: the show's window keeps drawing while the streamer types
}

void SignInNotice::Refresh()
{
    const QString notice = watch_.Notice();
    text_->setText(notice);
    // Set each time it shows: the window's palette may have changed with the host's theme.
    text_->setStyleSheet(ProblemInk::StyleFor(text_));
    setVisible(!notice.isEmpty());
}
