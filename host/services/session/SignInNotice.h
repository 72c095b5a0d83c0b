#pragma once

#include <QPointer>
#include <QWidget>

class LiveSession;
class LoginDialog;
class LoginFlow;
class QLabel;
class QPushButton;
class SessionWatch;

/// The line a host's window (the velmar_host window, the OBS dock) shows while the session token
/// has expired: SessionWatch's notice in the window's problem red and a "重新登录" button. Nothing
/// pops up by itself and nothing waits: the login window opens only when the streamer clicks, with
/// open() (no nested event loop), as a renewal (LoginFlow::SetRenewal), so a successful sign-in
/// replaces only the token while the show and the chat go on. Signed in again, the watch hears of
/// it and the line goes.
///
/// It also joins the show to the watch: a show whose new-key request met the expired token
/// (LiveSession::SignInNeeded) raises the same notice, and asks for its key again once signed in.
/// `watch`, `flow` and `live` (may be null) are the window's and must outlive this widget. GUI
/// thread only.
class SignInNotice : public QWidget {
    Q_OBJECT
public:
    SignInNotice(SessionWatch& watch, LoginFlow& flow, LiveSession* live, QWidget* parent = nullptr);
    ~SignInNotice() override;

    /// The login window while it is open for a renewal, else null.
    LoginDialog* Dialog() const { return dialog_; }

public slots:
    /// "重新登录": opens the login window (or raises the one already open).
    void HandleRenew();

private:
    void Refresh();

    SessionWatch& watch_;
    LoginFlow& flow_;
    QLabel* text_ = nullptr;
    QPushButton* button_ = nullptr;
    QPointer<LoginDialog> dialog_;
};
