#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class PlatformSession;

/// A streamer's sign-in, as the platform runs it, without any window: the password login, and when
/// the platform asks for a captcha, the captcha login with the result of the captcha page. The
/// window (LoginDialog, or a dock in another host) asks for the account and shows the captcha; this
/// object talks to the platform, turns its answers into sentences a person understands and, once
/// signed in, hands the user object to the session (shared store, chat start).
///
/// The platform calls block in the HTTP engine's nested event loop; nothing here opens a dialog
/// or waits for the user inside such a wait: each step ends by a signal, and the window decides
/// what comes next. The password is kept in memory between the password login and the captcha
/// login only, and never logged or written.
class LoginFlow : public QObject {
    Q_OBJECT
public:
    /// How the last sign-in got through.
    enum class Path { None, Password, Captcha };

    explicit LoginFlow(PlatformSession& session, QObject* parent = nullptr);
    ~LoginFlow() override;

    /// Signs in with the password; ends with SignedIn, CaptchaNeeded or Failed. Empty fields end in
    /// Failed at once.
    void SignIn(const QString& account, const QString& password);
    /// The captcha page's result (gtResultSended's text: a JSON object with "geetest_challenge",
    /// "geetest_validate" and "geetest_seccode"): the captcha login. Ends with SignedIn, CaptchaNeeded
    /// (the platform wants a new captcha) or Failed.
    void SubmitCaptcha(const QString& result);
    /// The captcha page failed or was closed (`reason` shown to the person); the sign-in ends with
    /// Failed and the password is forgotten.
    void AbandonCaptcha(const QString& reason);

    bool Busy() const { return busy_; }
    Path LastPath() const { return path_; }
    /// The signed-in user object (empty before).
    QJsonObject User() const { return user_; }

    /// A person's sentence for a platform answer that is not a success: the platform's own message,
    /// or what went wrong on the way (network, certificate, an answer that is not JSON).
    static QString DescribeFailure(const QJsonObject& answer);

signals:
    void BusyChanged(bool busy);
    /// Signed in; the chat is starting.
    void SignedIn(const QString& nickname);
    /// The platform wants the captcha; `message` says why (empty the first time).
    void CaptchaNeeded(const QString& message);
    /// The sign-in ended without success; `message` is for the person.
    void Failed(const QString& message);

private:
    /// Handles an answer of either login call.
    void HandleAnswer(const QJsonObject& answer, Path path);
    void SetBusy(bool busy);
    void Forget();

    PlatformSession& session_;
    QString account_;
    QString password_; ///< only while a captcha is being solved
    bool busy_ = false;
    Path path_ = Path::None;
    QJsonObject user_;
};
