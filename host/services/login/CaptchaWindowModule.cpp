// velmar_captcha_window: the captcha page (Qt WebEngine) as a module the host services load on first
// use (CaptchaModuleLoader). Its only export is VelmarCaptchaModule().
#include "CaptchaModule.h"

#include "GeeTestPage.h"

#include <QWebEngineView>

namespace {

QObject* CreatePage(QWidget* parent, QWidget** view)
{
    auto* webView = new QWebEngineView(parent);
    webView->setObjectName(QStringLiteral("captcha_view"));
    auto* page = new GeeTestPage(webView);
    webView->setPage(page);
    if (view)
        *view = webView;
    return page;
}

bool Fetch(QObject* page, bool https, int width, std::function<void(bool)> done)
{
    auto* captcha = qobject_cast<GeeTestPage*>(page);
    return captcha && captcha->fetchGeeTest(https, width, std::move(done));
}

bool SetProfileFolder(const QString& folder)
{
    return GeeTestPage::SetProfileFolder(folder);
}

const CaptchaModuleApi kApi{kCaptchaModuleApiVersion, &CreatePage, &Fetch, &SetProfileFolder};

} // namespace

extern "C" Q_DECL_EXPORT const CaptchaModuleApi* VelmarCaptchaModule()
{
    return &kApi;
}
