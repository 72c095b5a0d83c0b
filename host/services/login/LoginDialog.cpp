#include "LoginDialog.h"

#include "CaptchaDialog.h"
#include "LoginFlow.h"
#include "VelmarRegedits.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

const char LoginDialog::kAccountKey[] = "login/account";
const char LoginDialog::kRememberKey[] = "login/remember";

namespace {

/// The window's own colours on top of the frame's (white body, dark title bar): every text, field
/// and button says what it paints, so the window reads the same under a host's dark theme.
const char kLoginStyle[] = R"(
#body_widget QLabel, #body_widget QCheckBox { color: #333333; }
#body_widget #message_label { color: #EE2929; }
#body_widget QLineEdit { background: #FFFFFF; color: #333333; border: 1px solid #C8CED6; padding: 4px; }
#body_widget QLineEdit:disabled { background: #F2F4F7; color: #8A94A3; }
#login_btn { background: #3C96FF; color: #FFFFFF; border: none; padding: 6px; }
#login_btn:disabled { background: #9CC8FF; }
#login_progress { background: #E6E9EE; border: none; }
#login_progress::chunk { background: #3C96FF; }
)";

} // namespace

LoginDialog::LoginDialog(LoginFlow& flow, QWidget* parent)
    : VelmarFrameDialog(QStringLiteral("登录"), QSize(360, 320), parent, QString::fromLatin1(kLoginStyle))
    , flow_(&flow)
{
    setObjectName(QStringLiteral("win_login"));
    TitleLabel()->setText(QStringLiteral("登录 Velmar 主播工具"));
    BuildLayout();

    VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
    const bool remember = settings.value(QLatin1String(kRememberKey), true).toBool();
    remember_check_->setChecked(remember);
    if (remember)
        account_edit_->setText(settings.value(QLatin1String(kAccountKey)).toString());
    (account_edit_->text().isEmpty() ? account_edit_ : password_edit_)->setFocus();

    connect(&flow, &LoginFlow::BusyChanged, this, &LoginDialog::HandleBusy);
    connect(&flow, &LoginFlow::SignedIn, this, &LoginDialog::HandleSignedIn);
    connect(&flow, &LoginFlow::CaptchaNeeded, this, &LoginDialog::HandleCaptchaNeeded);
    connect(&flow, &LoginFlow::Failed, this, &LoginDialog::HandleFailed);
}

LoginDialog::~LoginDialog()
{
    // The flow ends this window's sign-in when it sees the window destroyed (SignIn's asker), and
    // says so with Failed: by then nothing of this object may answer.
    if (flow_)
        flow_->disconnect(this);
    CloseCaptcha();
}

void LoginDialog::BuildLayout()
{
    QVBoxLayout* body = Body();
    auto* form = new QFormLayout;
    account_edit_ = new QLineEdit(BodyWidget());
    account_edit_->setObjectName(QStringLiteral("account_edit"));
    account_edit_->setPlaceholderText(QStringLiteral("账号"));
    password_edit_ = new QLineEdit(BodyWidget());
    password_edit_->setObjectName(QStringLiteral("password_edit"));
    password_edit_->setPlaceholderText(QStringLiteral("密码"));
    password_edit_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("账号"), account_edit_);
    form->addRow(QStringLiteral("密码"), password_edit_);
    body->addLayout(form);

    remember_check_ = new QCheckBox(QStringLiteral("记住账号"), BodyWidget());
    remember_check_->setObjectName(QStringLiteral("remember_check"));
    remember_check_->setToolTip(QStringLiteral("只记住账号名，密码不会保存"));
    body->addWidget(remember_check_);

    message_label_ = new QLabel(BodyWidget());
    message_label_->setObjectName(QStringLiteral("message_label"));
    message_label_->setWordWrap(true);
    body->addWidget(message_label_);

    progress_ = new QProgressBar(BodyWidget());
    progress_->setObjectName(QStringLiteral("login_progress"));
    progress_->setRange(0, 0); // busy: the platform gives no progress of its own
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progress_->hide();
    body->addWidget(progress_);

    login_btn_ = new QPushButton(QStringLiteral("登录"), BodyWidget());
    login_btn_->setObjectName(QStringLiteral("login_btn"));
    login_btn_->setDefault(true);
    connect(login_btn_, &QPushButton::clicked, this, &LoginDialog::HandleSignIn);
    connect(password_edit_, &QLineEdit::returnPressed, this, &LoginDialog::HandleSignIn);
    body->addWidget(login_btn_);
}

void LoginDialog::HandleSignIn()
{
    if (!flow_ || flow_->Busy() || captcha_open_)
        return;
    ShowMessage(QString());
    SaveAccount();
    flow_->SignIn(account_edit_->text(), password_edit_->text(), this);
}

void LoginDialog::done(int result)
{
    if (result != 0) {
        // Closed without signing in: the captcha goes, and the sign-in with its password.
        CloseCaptcha();
        password_edit_->clear();
        if (flow_)
            flow_->Cancel();
    }
    VelmarFrameDialog::done(result);
}

void LoginDialog::HandleBusy(bool busy)
{
    progress_->setVisible(busy);
    login_btn_->setEnabled(!busy && !captcha_open_);
    login_btn_->setText(busy ? QStringLiteral("正在登录…") : QStringLiteral("登录"));
    account_edit_->setEnabled(!busy);
    password_edit_->setEnabled(!busy);
}

void LoginDialog::HandleSignedIn(const QString&)
{
    password_edit_->clear();
    CloseCaptcha();
    accept();
}

void LoginDialog::HandleCaptchaNeeded(const QString& message)
{
    ShowMessage(message.isEmpty() ? QStringLiteral("请完成安全验证") : message);
    CloseCaptcha();
    captcha_ = new CaptchaDialog(this);
    captcha_open_ = true;
    captcha_->setAttribute(Qt::WA_DeleteOnClose);
    // Direct: each handler only hands the outcome on to the flow, which returns at once.
    connect(captcha_, &CaptchaDialog::Solved, this, &LoginDialog::HandleCaptchaResult);
    connect(captcha_, &CaptchaDialog::Refused, this, &LoginDialog::HandleCaptchaError);
    connect(captcha_, &CaptchaDialog::Closed, this, &LoginDialog::HandleCaptchaClosed);
    connect(captcha_, &CaptchaDialog::Unavailable, this, &LoginDialog::HandleCaptchaUnavailable);
    // Destroyed without a word (deleted by someone else): that is no result either. The pointer is
    // let go first: a dying window is no CaptchaDialog any more.
    connect(captcha_, &QObject::destroyed, this, [this]() {
        captcha_.clear();
        HandleCaptchaClosed();
    });
    login_btn_->setEnabled(false);
    captcha_->open();
    if (!captcha_->Start())
        HandleCaptchaUnavailable();
}

void LoginDialog::HandleFailed(const QString& message)
{
    CloseCaptcha();
    login_btn_->setEnabled(flow_ && !flow_->Busy());
    ShowMessage(message);
}

void LoginDialog::HandleCaptchaResult(const QString& result)
{
    if (!captcha_open_)
        return;
    TakeCaptcha(); // it closes itself
    login_btn_->setEnabled(true);
    if (flow_)
        flow_->SubmitCaptcha(result);
}

void LoginDialog::HandleCaptchaError(const QString& text)
{
    EndCaptcha(text.isEmpty() ? QStringLiteral("验证未通过，请重新登录")
                              : QStringLiteral("验证未通过（%1），请重新登录").arg(text));
}

void LoginDialog::HandleCaptchaClosed()
{
    EndCaptcha(QStringLiteral("验证已取消，请重新登录"));
}

void LoginDialog::HandleCaptchaUnavailable()
{
    EndCaptcha(QStringLiteral("无法获取验证码，请稍后再试"));
}

void LoginDialog::EndCaptcha(const QString& reason)
{
    if (!captcha_open_)
        return;
    TakeCaptcha(); // it closes itself, or is gone already
    login_btn_->setEnabled(true);
    if (flow_)
        flow_->AbandonCaptcha(reason);
}

void LoginDialog::ShowMessage(const QString& text)
{
    message_label_->setText(text);
}

void LoginDialog::SaveAccount()
{
    VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
    settings.setValue(QLatin1String(kRememberKey), remember_check_->isChecked());
    if (remember_check_->isChecked())
        settings.setValue(QLatin1String(kAccountKey), account_edit_->text().trimmed());
    else
        settings.remove(QLatin1String(kAccountKey));
    settings.sync();
}

CaptchaDialog* LoginDialog::TakeCaptcha()
{
    captcha_open_ = false;
    CaptchaDialog* captcha = captcha_;
    captcha_ = nullptr;
    // Nothing of this window reaches us any more, its destruction included: a later captcha
    // window must not take its end for its own.
    if (captcha)
        captcha->disconnect(this);
    return captcha;
}

void LoginDialog::CloseCaptcha()
{
    if (CaptchaDialog* captcha = TakeCaptcha())
        captcha->close();
}

CaptchaDialog* LoginDialog::Captcha() const
{
    return captcha_.data();
}
