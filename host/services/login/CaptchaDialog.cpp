#include "CaptchaDialog.h"

#include "GeeTestPage.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

constexpr int kPageWidth = 320; ///< CSS pixels of the captcha, as the vendor's mobile page expects

/// The window's own colours on top of the frame's; the web view paints the vendor's page itself.
const char kCaptchaStyle[] = R"(
#state_label { color: #333333; font-size: 13px; }
)";

} // namespace

CaptchaDialog::CaptchaDialog(QWidget* parent)
    : VelmarFrameDialog(QStringLiteral("安全验证"), QSize(380, 480), parent, QString::fromLatin1(kCaptchaStyle))
{
    setObjectName(QStringLiteral("win_captcha"));
    state_label_ = new QLabel(QStringLiteral("正在加载验证…"), BodyWidget());
    state_label_->setObjectName(QStringLiteral("state_label"));
    Body()->addWidget(state_label_);
    view_ = new QWebEngineView(BodyWidget());
    view_->setObjectName(QStringLiteral("captcha_view"));
    Body()->addWidget(view_, 1);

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
    // The page is the call's context, and the page lives in this window: whatever ends the window
    // ends the call, and the callback finds both alive.
    return page_ && page_->fetchGeeTest(false, kPageWidth, [this](bool loaded) { HandleChallenge(loaded); });
}

void CaptchaDialog::HandleChallenge(bool loaded)
{
    if (loaded || finished_)
        return;
    finished_ = true;
    emit Unavailable();
    VelmarFrameDialog::reject();
}

void CaptchaDialog::HandleResult(const QString& result)
{
    if (finished_)
        return;
    finished_ = true;
    emit Solved(result);
    VelmarFrameDialog::accept();
}

void CaptchaDialog::HandleError(const QString& text)
{
    if (finished_)
        return;
    finished_ = true;
    emit Refused(text);
    VelmarFrameDialog::reject();
}

void CaptchaDialog::HandlePageGone()
{
    if (finished_)
        return;
    finished_ = true;
    emit Closed();
    VelmarFrameDialog::reject();
}

void CaptchaDialog::reject()
{
    if (!finished_) {
        finished_ = true;
        emit Closed();
    }
    VelmarFrameDialog::reject();
}

GeeTestPage* CaptchaDialog::Page() const
{
    return page_.data();
}
