#include "CaptchaDialog.h"

#include "GeeTestPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

constexpr int kPageWidth = 320; ///< CSS pixels of the captcha, as the vendor's mobile page expects

} // namespace

CaptchaDialog::CaptchaDialog(QWidget* parent)
    : QFramelessDialog(parent)
{
    setObjectName(QStringLiteral("win_captcha"));
    setWindowTitle(QStringLiteral("安全验证"));
    setFixedSize(380, 460);
    auto* background = new QWidget(this);
    background->setObjectName(QStringLiteral("background_widget"));
    background->setGeometry(0, 0, 380, 460);
    auto* outer = new QVBoxLayout(background);
    auto* titleBar = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("安全验证"), background);
    caption->setObjectName(QStringLiteral("title_label"));
    auto* close = new QPushButton(background);
    close->setObjectName(QStringLiteral("close_btn"));
    close->setFixedSize(24, 24);
    connect(close, &QPushButton::clicked, this, &CaptchaDialog::reject);
    titleBar->addWidget(caption);
    titleBar->addStretch();
    titleBar->addWidget(close);
    outer->addLayout(titleBar);
    state_label_ = new QLabel(QStringLiteral("正在加载验证…"), background);
    state_label_->setObjectName(QStringLiteral("state_label"));
    outer->addWidget(state_label_);
    view_ = new QWebEngineView(background);
    view_->setObjectName(QStringLiteral("captcha_view"));
    outer->addWidget(view_, 1);

    page_ = new GeeTestPage(view_);
    view_->setPage(page_);
    connect(page_, &GeeTestPage::gtLoadReady, state_label_, [this]() { state_label_->setText(QStringLiteral("请完成验证")); });
    connect(page_, &GeeTestPage::gtResultSended, this, &CaptchaDialog::HandleResult);
    connect(page_, &GeeTestPage::gtError, this, &CaptchaDialog::HandleError);
    // gtCloseWindow deletes the page.
    connect(page_, &QObject::destroyed, this, &CaptchaDialog::HandlePageGone);
}

CaptchaDialog::~CaptchaDialog()
{
    // The page goes with the view, after this part of the object: that is no person closing it.
    if (page_)
        page_->disconnect(this);
}

bool CaptchaDialog::Start()
{
    return page_ && page_->loadGeeTest(false, kPageWidth);
}

void CaptchaDialog::HandleResult(const QString& result)
{
    if (finished_)
        return;
    finished_ = true;
    emit Solved(result);
    QFramelessDialog::accept();
}

void CaptchaDialog::HandleError(const QString& text)
{
    if (finished_)
        return;
    finished_ = true;
    emit Refused(text);
    QFramelessDialog::reject();
}

void CaptchaDialog::HandlePageGone()
{
    if (finished_)
        return;
    finished_ = true;
    emit Closed();
    QFramelessDialog::reject();
}

void CaptchaDialog::reject()
{
    if (!finished_) {
        finished_ = true;
        emit Closed();
    }
    QFramelessDialog::reject();
}

GeeTestPage* CaptchaDialog::Page() const
{
    return page_.data();
}
