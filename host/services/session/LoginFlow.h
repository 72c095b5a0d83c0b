#pragma once

#include "PasswordBuffer.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class HttpCall;
class PlatformSession;
struct VelmarRequest;

/// A streamer's sign-in, as the platform runs it, without any window: the password login, and when
/// the platform asks for a captcha, the captcha login with the result of the captcha page. The
/// window (LoginDialog, or a dock in another host) asks for the account and shows the captcha; this
/// object talks to the platform, turns its answers into sentences a person understands and, once
/// signed in, hands the user object to the session (shared store, room data, chat start).
///
/// Every platform call is asynchronous: each step returns at once and ends by a signal from the
/// event loop, and the window decides what comes next. One sign-in reports its end exactly once:
/// SignedIn, Failed, or CaptchaNeeded (after which SubmitCaptcha or AbandonCaptcha go on with it).
///
/// The password lives in one PasswordBuffer from SignIn until the sign-in ends, across the captcha,
/// and is overwritten then; it is never logged or written. A sign-in belongs to the window that
/// asked for it (SignIn's `asker`): when that window is destroyed, or says it was closed (Cancel),
/// the call in flight is withdrawn and the password forgotten, so no later captcha result can use it.
class LoginFlow : public QObject {
    Q_OBJECT
public:
    /// How the last sign-in got through.
    enum class Path { None, Password, Captcha };

    explicit LoginFlow(PlatformSession& session, QObject* parent = nullptr);
    ~LoginFlow() override;

    /// Signs in with the password for `asker`, the window that asked (null: tied to this object
    /// alone); ends with SignedIn, CaptchaNeeded or Failed. Empty fields end in Failed at once.
    /// Ignored while Busy(); a captcha still awaited is given up for the new sign-in.
    void SignIn(const QString& account, const QString& password, QObject* asker = nullptr);
    /// The captcha page's result (gtResultSended's text: a JSON object with "geetest_challenge",
    /// "geetest_validate" and "geetest_seccode"): the captcha login. Ends with SignedIn, CaptchaNeeded
    /// (the platform wants a new captcha) or Failed, which is all it does when no sign-in waits for
    /// a captcha. Ignored while Busy().
    void SubmitCaptcha(const QString& result);
    /// The captcha page failed or was closed (`reason` shown to the person); the sign-in ends with
    /// Failed and the password is forgotten. Ignored while Busy().
    void AbandonCaptcha(const QString& reason);
    /// The window of the sign-in was closed or is going: the call in flight is withdrawn (a session
    /// being started is signed out again), the password forgotten, and a sign-in under way ends
    /// with Failed. Nothing happens when none is under way.
    void Cancel();

    /// A renewal: the streamer signs in again while the room, chat and show run on an expired
    /// token. A successful sign-in then replaces only the token (PlatformSession::TakeRenewedToken)
    /// and ends with SignedIn; a different account ends with Failed. Set before SignIn.
    void SetRenewal(bool renewal) { renewal_ = renewal; }
    bool Renewal() const { return renewal_; }

    /// A platform call (or the session's start) is under way.
    bool Busy() const { return busy_; }
    /// A password is held: from SignIn to the end of the sign-in, the captcha included.
    bool HoldsPassword() const { return !password_.IsEmpty(); }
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
    /// Sends one login request; its answer goes to HandleAnswer.
    void Call(const VelmarRequest& request, Path path);
    /// Handles an answer of either login call.
    void HandleAnswer(const QJsonObject& answer, Path path);
    /// The session's start after a successful login has ended.
    void HandleStarted(bool ok, const QJsonObject& user, Path path);
    /// Ends the sign-in with Failed(message): password forgotten, asker released, not busy.
    void Fail(const QString& message);
    void Watch(QObject* asker);
    void ReleaseAsker();
    /// Withdraws the call in flight and the session's start; true when a start was withdrawn.
    bool Withdraw();
    void SetBusy(bool busy);
    void Forget();

    PlatformSession& session_;
    QString account_;
    PasswordBuffer password_;          ///< from SignIn until the sign-in ends
    QPointer<QObject> asker_;          ///< the window the sign-in belongs to
    QMetaObject::Connection asker_watch_;
    QPointer<HttpCall> call_;          ///< the login call in flight (child of this)
    QPointer<QObject> starting_;       ///< context of the session's start under way (child of this)
    bool busy_ = false;
    bool renewal_ = false;
    Path path_ = Path::None;
    QJsonObject user_;
};
