#include "LoginFlow.h"

#include "HostLog.h"
#include "JsonReaders.h"
#include "PlatformSession.h"
#include "VelmarHttpAPI.h"

#include <QJsonDocument>
#include <QNetworkReply>

namespace {

/// The platform's "code" when a login needs (another) captcha.
constexpr int kCaptchaCode = 1003;

QString PathName(LoginFlow::Path path)
{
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
    Forget();
}

QString LoginFlow::DescribeFailure(const QJsonObject& answer)
{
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
            return QStringLiteral("网络错误（%1），请稍后再试").arg(GetJsonInt(answer, QStringLiteral("error"), -1));
        }
    }
    if (!answer.contains(QLatin1String("code")))
        return QStringLiteral("平台的回答无法识别，请稍后再试");
    const QString message = GetJsonString(answer, QStringLiteral("message"), QString()).trimmed();
    if (!message.isEmpty())
        return message;
    return QStringLiteral("登录失败（%1）").arg(GetJsonInt(answer, QStringLiteral("code"), -1));
}

void LoginFlow::SignIn(const QString& account, const QString& password)
{
    if (busy_)
        return;
    Forget();
    account_ = account.trimmed();
    if (account_.isEmpty() || password.isEmpty()) {
        emit Failed(account_.isEmpty() ? QStringLiteral("请输入账号") : QStringLiteral("请输入密码"));
        return;
    }
    password_ = password;
    SetBusy(true);
    const QJsonObject answer = VelmarHttpAPI::Http_Login(account_, password_);
    HandleAnswer(answer, Path::Password);
}

void LoginFlow::SubmitCaptcha(const QString& result)
{
    if (busy_)
        return;
    const QJsonObject captcha = QJsonDocument::fromJson(result.toUtf8()).object();
    if (password_.isEmpty() || captcha.isEmpty()) {
        HostLogFailure("LoginFlow::SubmitCaptcha %s", password_.isEmpty() ? "no sign-in waits for a captcha"
                                                                          : "the captcha page gave no result");
        Forget();
        emit Failed(QStringLiteral("验证结果无效，请重新登录"));
        return;
    }
    SetBusy(true);
    const QJsonObject answer = VelmarHttpAPI::Http_Login_Geetest(account_, password_, captcha);
    HandleAnswer(answer, Path::Captcha);
}

void LoginFlow::AbandonCaptcha(const QString& reason)
{
    if (busy_)
        return;
    HostLogFailure("LoginFlow the captcha of %s ended without a result", qUtf8Printable(account_));
    Forget();
    emit Failed(reason);
}

void LoginFlow::HandleAnswer(const QJsonObject& answer, Path path)
{
    SetBusy(false);
    const int code = GetJsonInt(answer, QStringLiteral("code"), -1);
    if (code == 0 && !answer.contains(QLatin1String("error"))) {
        const QJsonObject user = GetJsonObject(answer, QStringLiteral("data"), QJsonObject());
        Forget();
        if (!session_.StartWithUser(user)) {
            emit Failed(QStringLiteral("平台的回答无法识别，请稍后再试"));
            return;
        }
        user_ = user;
        path_ = path;
        emit SignedIn(GetJsonString(user, QStringLiteral("nickname"), account_));
        return;
    }
    if (code == kCaptchaCode && !answer.contains(QLatin1String("error"))) {
        // The password stays until the captcha login, which needs it again.
        const QString message = path == Path::Captcha ? DescribeFailure(answer) : QString();
        HostLogFailure("LoginFlow %s of %s: the platform asks for a captcha", qUtf8Printable(PathName(path)),
                       qUtf8Printable(account_));
        emit CaptchaNeeded(message);
        return;
    }
    const QString message = DescribeFailure(answer);
    HostLogFailure("LoginFlow %s of %s failed: %s", qUtf8Printable(PathName(path)), qUtf8Printable(account_),
                   qUtf8Printable(message));
    Forget();
    emit Failed(message);
}

void LoginFlow::SetBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit BusyChanged(busy);
}

void LoginFlow::Forget()
{
    // Overwritten before release, so the text does not linger in freed memory.
    password_.fill(QLatin1Char('\0'));
    password_.clear();
}
