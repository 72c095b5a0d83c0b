/*
 * Runs a sign-in as a chain of asynchronous steps: SignIn or SubmitCaptcha send one login call
 * through Call, its answer arrives in HandleAnswer, and that either hands the user to the session
 * (or, for a renewal, only the token), asks for a captcha, or fails. busy_ spans the login call
 * and the session's start after it. When the sign-in ends in Fail or after the start in
 * HandleStarted, the call and start (Withdraw), the password (Forget) and the window watch
 * (ReleaseAsker) are torn down.
 */
#include "LoginFlow.h"

#include "HostLog.h"
#include "JsonReaders.h"
#include "PlatformSession.h"
#include "VelmarHttpAPI.h"
#include "VelmarHttpManager.h"

#include <QJsonDocument>
#include <QNetworkReply>

namespace {

/// The platform's "code" when a login needs (another) captcha.
constexpr int kCaptchaCode = 1003;

QString PathName(LoginFlow::Path path)
{
    // Used only in log lines.
    return path == LoginFlow::Path::Captcha ? QStringLiteral("captcha login") : QStringLiteral("password login");
}

} // namespace

LoginFlow::LoginFlow(PlatformSession& session, QObject* parent)
    : QObject(parent)
    , session_(session)
{
}

LoginFlow::~LoginFlow()
{
    // The call and the start go with this object (their context); nothing of them reaches it now.
    Withdraw();
    Forget();
}

QString LoginFlow::DescribeFailure(const QJsonObject& answer)
{
    // Transport errors are checked before "code", so an answer carrying both gets the network
    // sentence; the "error" value is compared with QNetworkReply's error numbers.
    if (answer.contains(QLatin1String("error"))) {
        switch (GetJsonInt(answer, QStringLiteral("error"), -1)) {
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("无法与平台建立安全连接：平台的证书未通过验证");
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TimeoutError:
            return QStringLiteral("平台长时间没有回应，请检查网络后重试");
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
            return QStringLiteral("无法连接到平台，请检查网络后重试");
        default:
            // Any other network error shows its number, for example "网络错误（99）" for 99.
            return QStringLiteral("网络错误（%1），请稍后再试").arg(GetJsonInt(answer, QStringLiteral("error"), -1));
        }
    }
    // With neither "error" nor "code" the object is not a platform answer at all.
    if (!answer.contains(QLatin1String("code")))
        return QStringLiteral("平台的回答无法识别，请稍后再试");
    const QString message = GetJsonString(answer, QStringLiteral("message"), QString()).trimmed();
    if (!message.isEmpty())
        return message;
    // A message that is empty after trimming falls back to the code, read as -1 when it is not
    // there.
    return QStringLiteral("登录失败（%1）").arg(GetJsonInt(answer, QStringLiteral("code"), -1));
}

void LoginFlow::SignIn(const QString& account, const QString& password, QObject* asker)
{
    if (busy_)
        return;
    // A captcha sign-in still waiting is dropped here: its password is wiped and its window no
    // longer watched.
    Forget();
    ReleaseAsker();
    account_ = account.trimmed();
    // Only the account is trimmed; a password of spaces counts as given.
    if (account_.isEmpty() || password.isEmpty()) {
        emit Failed(account_.isEmpty() ? QStringLiteral("请输入账号") : QStringLiteral("请输入密码"));
        return;
    }
    password_.Set(password);
    Watch(asker);
    // View() lends the buffer, so the request is built here, before password_ can change.
    Call(VelmarHttpAPI::Requests::Login(account_, password_.View()), Path::Password);
}

void LoginFlow::SubmitCaptcha(const QString& result)
{
    if (busy_)
        return;
    const QJsonObject captcha = QJsonDocument::fromJson(result.toUtf8()).object();
    // An empty password_ means no sign-in waits: none started, or it already ended (success and
    // failure both wipe it). Text that is not a JSON object parses to an empty object.
    if (password_.IsEmpty() || captcha.isEmpty()) {
        HostLogFailure("LoginFlow::SubmitCaptcha %s", password_.IsEmpty() ? "no sign-in waits for a captcha"
                                                                          : "the captcha page gave no result");
        Fail(QStringLiteral("验证结果无效，请重新登录"));
        return;
    }
    Call(VelmarHttpAPI::Requests::Login_Geetest(account_, password_.View(), captcha), Path::Captcha);
}

void LoginFlow::AbandonCaptcha(const QString& reason)
{
    if (busy_)
        return;
    HostLogFailure("LoginFlow the captcha of %s ended without a result", qUtf8Printable(account_));
    Fail(reason);
}

void LoginFlow::Cancel()
{
    // Nothing is under way when neither a call runs nor a password is held; only the watch on the
    // window is dropped.
    if (!busy_ && password_.IsEmpty()) {
        ReleaseAsker();
        return;
    }
    // A session being started would run on without anyone to show it: it is signed out again.
    if (Withdraw())
        session_.SignOut();
    HostLogFailure("LoginFlow::Cancel the sign-in of %s ended: its window went away", qUtf8Printable(account_));
    Fail(QStringLiteral("登录已取消"));
}

void LoginFlow::Call(const VelmarRequest& request, Path path)
{
    SetBusy(true);
    // The callback clears call_ before handling, so a Withdraw while handling does not cancel a
    // call that is already over.
    call_ = VelmarHttpManager::Send(request, this, [this, path](const QJsonObject& answer) {
        call_.clear();
        HandleAnswer(answer, path);
    });
}

void LoginFlow::HandleAnswer(const QJsonObject& answer, Path path)
{
    const int code = GetJsonInt(answer, QStringLiteral("code"), -1);
    // Success needs code 0 and no transport error; a missing code reads -1 and goes to the failure
    // branches.
    if (code == 0 && !answer.contains(QLatin1String("error"))) {
        const QJsonObject user = GetJsonObject(answer, QStringLiteral("data"), QJsonObject());
        Forget(); // the platform's session stands for the password from here on
        if (renewal_) {
            // The room, the chat and the show run on: only the token is new.
            QString error;
            if (!PlatformSession::TakeRenewedToken(answer, &error)) {
                // A user with a uid and a token means the platform accepted a different account
                // than the live one; anything else is an answer that cannot be read.
                Fail(GetJsonInt(user, QStringLiteral("uid"), -1) > 0 && !user.value(QLatin1String("token")).toString().isEmpty()
                         ? QStringLiteral("请使用正在直播的账号重新登录")
                         : QStringLiteral("平台的回答无法识别，请稍后再试"));
                return;
            }
            HandleStarted(true, user, path);
            return;
        }
        // Still busy: the session fetches the room's data and starts the chat first.
        starting_ = new QObject(this);
        session_.StartWithUser(user, starting_, [this, user, path](bool ok) {
            starting_->deleteLater(); // the session may still hold it while this runs
            starting_.clear();
            HandleStarted(ok, user, path);
        });
        return;
    }
    if (code == kCaptchaCode && !answer.contains(QLatin1String("error"))) {
        // The password stays until the captcha login, which needs it again.
        SetBusy(false);
        // The first captcha request comes with no message; one that follows a captcha login
        // carries the platform's reason.
        const QString message = path == Path::Captcha ? DescribeFailure(answer) : QString();
        HostLogFailure("LoginFlow %s of %s: the platform asks for a captcha", qUtf8Printable(PathName(path)),
                       qUtf8Printable(account_));
        emit CaptchaNeeded(message);
        return;
    }
    const QString message = DescribeFailure(answer);
    HostLogFailure("LoginFlow %s of %s failed: %s", qUtf8Printable(PathName(path)), qUtf8Printable(account_),
                   qUtf8Printable(message));
    Fail(message);
}

void LoginFlow::HandleStarted(bool ok, const QJsonObject& user, Path path)
{
    // The password is already wiped here; Fail withdraws, releases the window and clears busy.
    if (!ok) {
        Fail(QStringLiteral("平台的回答无法识别，请稍后再试"));
        return;
    }
    // The window is released before SignedIn, so closing it in response does not run Cancel.
    ReleaseAsker();
    user_ = user;
    path_ = path;
    SetBusy(false);
    // The account stands in when the user object has no nickname.
    emit SignedIn(GetJsonString(user, QStringLiteral("nickname"), account_));
}

void LoginFlow::Fail(const QString& message)
{
    // All state is torn down before Failed is emitted, so a handler of Failed can start a new
    // SignIn.
    Withdraw();
    Forget();
    ReleaseAsker();
    SetBusy(false);
    emit Failed(message);
}

void LoginFlow::Watch(QObject* asker)
{
    asker_ = asker;
    // With no asker there is no watch; otherwise the window's destruction runs Cancel.
    if (asker)
        asker_watch_ = connect(asker, &QObject::destroyed, this, &LoginFlow::Cancel);
}

void LoginFlow::ReleaseAsker()
{
    disconnect(asker_watch_);
    asker_watch_ = QMetaObject::Connection();
    asker_.clear();
}

bool LoginFlow::Withdraw()
{
    // The login call is cancelled in any case; the result reports only whether a session start was
    // pending.
    HttpCall::Cancel(call_);
    if (!starting_)
        return false;
    delete starting_.data(); // its callback never runs
    return true;
}

void LoginFlow::SetBusy(bool busy)
{
    // BusyChanged is emitted only on a real change.
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit BusyChanged(busy);
}

void LoginFlow::Forget()
{
    password_.Wipe();
}
