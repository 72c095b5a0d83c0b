#pragma once

#include "VelmarFrameDialog.h"

#include <QPointer>

class CaptchaDialog;
class LoginFlow;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

/// The sign-in window of a host: account, password, "记住账号", the sign-in button with progress and
/// the platform's answer in words. When the platform asks for a captcha it shows the captcha page
/// (CaptchaDialog) over itself and signs in with its result; a failed or closed captcha brings the
/// window back with a message. Finishes with 0 (accept) once signed in.
///
/// Everything waits by signals: nothing here waits for the platform or opens a dialog with exec().
/// The sign-in belongs to this window: closed (✕, Esc, any result but 0) or destroyed, it ends the
/// flow's sign-in (LoginFlow::Cancel), and the captcha window with it. The remembered account is
/// the account name in the tool's settings ("login/account", "login/remember"); the password is
/// never kept, and the password field is emptied when the window closes.
class LoginDialog : public VelmarFrameDialog {
    Q_OBJECT
public:
    static const char kAccountKey[];  ///< "login/account": the remembered account name
    static const char kRememberKey[]; ///< "login/remember": whether to remember it (default true)

    LoginDialog(LoginFlow& flow, QWidget* parent = nullptr);
    ~LoginDialog() override;

    /// The captcha window while one is shown, else null.
    CaptchaDialog* Captcha() const;
    /// Closing with any result but 0 ends the sign-in under way.
    void done(int result) override;

public slots:
    void HandleSignIn();

private slots:
    void HandleBusy(bool busy);
    void HandleSignedIn(const QString& nickname);
    void HandleCaptchaNeeded(const QString& message);
    void HandleFailed(const QString& message);
    void HandleCaptchaResult(const QString& result);
    void HandleCaptchaError(const QString& text);
    void HandleCaptchaClosed();
    void HandleCaptchaUnavailable();

private:
    void BuildLayout();
    void ShowMessage(const QString& text);
    void SaveAccount();
    void CloseCaptcha();
    /// Lets go of the captcha window (null when there is none) without closing it.
    CaptchaDialog* TakeCaptcha();
    /// The captcha window ended without a result: the sign-in ends with `reason`.
    void EndCaptcha(const QString& reason);

    QPointer<LoginFlow> flow_; ///< the host's; may go before this window
    QLineEdit* account_edit_ = nullptr;
    QLineEdit* password_edit_ = nullptr;
    QCheckBox* remember_check_ = nullptr;
    QPushButton* login_btn_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* message_label_ = nullptr;
    QPointer<CaptchaDialog> captcha_;
    bool captcha_open_ = false; ///< a captcha window is up and has not ended (captcha_ may be null by then)
};
