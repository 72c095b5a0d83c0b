#include "CaptchaDialog.h"

#include "CaptchaModule.h"
#include "CaptchaModuleLoader.h"

#include <QLabel>
#include <QVBoxLayout>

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
    // The page and its web engine come from the captcha module, loaded now if this is the process's
    // first captcha. Without it the window has no page: Start() says so and the sign-in reports the
    // captcha as unavailable.
    QString error;
    api_ = CaptchaModuleLoader::Api(&error);
    QObject* page = api_ ? api_->create_page(BodyWidget(), &view_) : nullptr;
    if (!page) {
        state_label_->setText(QStringLiteral("验证页面无法打开"));
        return;
    }
    Body()->addWidget(view_, 1);
    page_ = page;
    // By signature: the page's class is the module's.
    connect(page, SIGNAL(gtLoadReady()), this, SLOT(HandleLoadReady()));
    connect(page, SIGNAL(gtResultSended(QString)), this, SLOT(HandleResult(QString)));
    connect(page, SIGNAL(gtError(QString)), this, SLOT(HandleError(QString)));
    // gtCloseWindow deletes the page.
    connect(page, &QObject::destroyed, this, &CaptchaDialog::HandlePageGone);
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
    return page_ && api_->fetch(page_.data(), false, kPageWidth, [this](bool loaded) { HandleChallenge(loaded); });
}

void CaptchaDialog::HandleLoadReady()
{
    state_label_->setText(QStringLiteral("请完成验证"));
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
    // The module's page is a GeeTestPage, which derives from QObject alone (through QWebEnginePage):
    // the same address. Neither its class nor Qt WebEngine is linked here, so no qobject_cast.
    return reinterpret_cast<GeeTestPage*>(page_.data());
}
