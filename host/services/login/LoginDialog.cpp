#include "LoginDialog.h"

#include "CaptchaDialog.h"
#include "LoginFlow.h"
#include "VelmarRegedits.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

const char LoginDialog::kAccountKey[] = "login/account";
const char LoginDialog::kRememberKey[] = "login/remember";

LoginDialog::LoginDialog(LoginFlow& flow, QWidget* parent)
    : QFramelessDialog(parent)
    , flow_(flow)
{
    setObjectName(QStringLiteral("win_login"));
    setWindowTitle(QStringLiteral("登录"));
    BuildLayout();

    VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
    const bool remember = settings.value(QLatin1String(kRememberKey), true).toBool();
    remember_check_->setChecked(remember);
    if (remember)
        account_edit_->setText(settings.value(QLatin1String(kAccountKey)).toString());
    (account_edit_->text().isEmpty() ? account_edit_ : password_edit_)->setFocus();

    connect(&flow_, &LoginFlow::BusyChanged, this, &LoginDialog::HandleBusy);
    connect(&flow_, &LoginFlow::SignedIn, this, &LoginDialog::HandleSignedIn);
    connect(&flow_, &LoginFlow::CaptchaNeeded, this, &LoginDialog::HandleCaptchaNeeded);
    connect(&flow_, &LoginFlow::Failed, this, &LoginDialog::HandleFailed);
}

LoginDialog::~LoginDialog()
{
    CloseCaptcha();
}

void LoginDialog::BuildLayout()
{
    setFixedSize(360, 300);
    auto* background = new QWidget(this);
    background->setObjectName(QStringLiteral("background_widget"));
    background->setGeometry(0, 0, 360, 300);
    auto* outer = new QVBoxLayout(background);

    auto* titleBar = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("登录 Velmar 主播工具"), background);
    caption->setObjectName(QStringLiteral("title_label"));
    auto* close = new QPushButton(background);
    close->setObjectName(QStringLiteral("close_btn"));
    close->setFixedSize(24, 24);
    connect(close, &QPushButton::clicked, this, &LoginDialog::reject);
    titleBar->addWidget(caption);
    titleBar->addStretch();
    titleBar->addWidget(close);
    outer->addLayout(titleBar);

    auto* form = new QFormLayout;
    account_edit_ = new QLineEdit(background);
    account_edit_->setObjectName(QStringLiteral("account_edit"));
    account_edit_->setPlaceholderText(QStringLiteral("账号"));
    password_edit_ = new QLineEdit(background);
    password_edit_->setObjectName(QStringLiteral("password_edit"));
    password_edit_->setPlaceholderText(QStringLiteral("密码"));
    password_edit_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("账号"), account_edit_);
    form->addRow(QStringLiteral("密码"), password_edit_);
    outer->addLayout(form);

    remember_check_ = new QCheckBox(QStringLiteral("记住账号"), background);
    remember_check_->setObjectName(QStringLiteral("remember_check"));
    remember_check_->setToolTip(QStringLiteral("只记住账号名，密码不会保存"));
    outer->addWidget(remember_check_);

    message_label_ = new QLabel(background);
    message_label_->setObjectName(QStringLiteral("message_label"));
    message_label_->setWordWrap(true);
    message_label_->setStyleSheet(QStringLiteral("QLabel{color: #EE2929;}"));
    outer->addWidget(message_label_);

    progress_ = new QProgressBar(background);
    progress_->setObjectName(QStringLiteral("login_progress"));
    progress_->setRange(0, 0); // busy: the platform gives no progress of its own
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progress_->hide();
    outer->addWidget(progress_);

    login_btn_ = new QPushButton(QStringLiteral("登录"), background);
    login_btn_->setObjectName(QStringLiteral("login_btn"));
    login_btn_->setDefault(true);
    connect(login_btn_, &QPushButton::clicked, this, &LoginDialog::HandleSignIn);
    connect(password_edit_, &QLineEdit::returnPressed, this, &LoginDialog::HandleSignIn);
    outer->addWidget(login_btn_);
}

void LoginDialog::HandleSignIn()
{
    if (flow_.Busy() || captcha_)
        return;
    ShowMessage(QString());
    SaveAccount();
    flow_.SignIn(account_edit_->text(), password_edit_->text());
}

void LoginDialog::HandleBusy(bool busy)
{
    progress_->setVisible(busy);
    login_btn_->setEnabled(!busy && !captcha_);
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
    captcha_->setAttribute(Qt::WA_DeleteOnClose);
    // The captcha login blocks in a platform call: started from the event loop, not from inside the
    // page's callback.
    connect(captcha_, &CaptchaDialog::Solved, this, &LoginDialog::HandleCaptchaResult, Qt::QueuedConnection);
    connect(captcha_, &CaptchaDialog::Refused, this, &LoginDialog::HandleCaptchaError, Qt::QueuedConnection);
    connect(captcha_, &CaptchaDialog::Closed, this, &LoginDialog::HandleCaptchaClosed, Qt::QueuedConnection);
    login_btn_->setEnabled(false);
    captcha_->open();
    if (!captcha_->Start()) {
        CloseCaptcha();
        login_btn_->setEnabled(true);
        flow_.AbandonCaptcha(QStringLiteral("无法获取验证码，请稍后再试"));
    }
}

void LoginDialog::HandleFailed(const QString& message)
{
    CloseCaptcha();
    login_btn_->setEnabled(true);
    ShowMessage(message);
}

void LoginDialog::HandleCaptchaResult(const QString& result)
{
    captcha_ = nullptr; // closes itself
    login_btn_->setEnabled(true);
    flow_.SubmitCaptcha(result);
}

void LoginDialog::HandleCaptchaError(const QString& text)
{
    captcha_ = nullptr;
    login_btn_->setEnabled(true);
    flow_.AbandonCaptcha(text.isEmpty() ? QStringLiteral("验证未通过，请重新登录")
                                        : QStringLiteral("验证未通过（%1），请重新登录").arg(text));
}

void LoginDialog::HandleCaptchaClosed()
{
    captcha_ = nullptr;
    login_btn_->setEnabled(true);
    flow_.AbandonCaptcha(QStringLiteral("验证已取消，请重新登录"));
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

void LoginDialog::CloseCaptcha()
{
    if (!captcha_)
        return;
    CaptchaDialog* captcha = captcha_;
    captcha_ = nullptr;
    captcha->disconnect(this);
    captcha->close();
}

CaptchaDialog* LoginDialog::Captcha() const
{
    return captcha_.data();
}
