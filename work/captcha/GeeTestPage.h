#pragma once

#include "velmar_captcha_export.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWebEnginePage>

#include <functional>

class QJsonObject;
class QNetworkAccessManager;
class QWebEngineProfile;
class QWidget;

/// The captcha of a login, shown in a web page: fetches a fresh challenge from the platform, loads
/// the vendor's mobile captcha page for it from the configured hosts (CaptchaSettings::Hosts(), tried
/// in turn until one loads) and relays the page's JavaScript callbacks as signals. The page reaches
/// those callbacks, and nothing else of this object, through the web channel under the name
/// "JSInterface" (qwebchannel.js: channel.objects.JSInterface.gtReady(), gtCallBack(a, b, c),
/// gtCloseWindow()).
///
/// The first host is a name and is loaded as usual. The others are addresses that serve the vendor's
/// site only when asked for it by name: the page document is fetched from the address with the
/// "host" header (CaptchaSettings::MobileStaticHost()) and shown under the address's URL, so that
/// what it loads in turn comes from the same address.
///
/// Only pages of the configured hosts are loaded, in the main frame and in sub-frames alike (a
/// sub-frame may also hold about:blank or about:srcdoc, which its parent page makes), which is why a
/// JavaScript confirmation may be answered without asking. Links the user clicks in the main frame
/// (http or https) open in the system's browser instead of the page; a link clicked in a sub-frame
/// is navigated there under the same rule as any sub-frame navigation. GUI thread only.
///
/// Every captcha page of the process uses one web profile (Profile()): off the record unless the
/// host named a folder for it (SetProfileFolder), so that a page leaves no cookies, cache or storage
/// anywhere the host did not choose.
///
/// The challenge comes from the platform in one of two ways: fetchGeeTest() asks and returns at
/// once, the page being the call's context (a page destroyed meanwhile withdraws the call); that is
/// the form for a page in a window of a host, which must never wait in a nested event loop.
/// loadGeeTest() blocks in the HTTP engine's nested event loop while the challenge is fetched, for
/// callers that take a blocking platform call; whoever owns the page must then keep it alive until
/// it returns. Both read the challenge and load the page the same way.
class VELMAR_CAPTCHA_EXPORT GeeTestPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit GeeTestPage(QWidget* parent = nullptr);
    ~GeeTestPage() override;

    /// Keeps the captcha pages' cookies, cache and storage in `folder` (made when needed) instead of
    /// off the record; empty: off the record. Takes effect only before the first page is made
    /// (false, and logged, afterwards). GUI thread.
    static bool SetProfileFolder(const QString& folder);
    /// The profile of every captcha page, made on first use and owned by the application object.
    static QWebEngineProfile* Profile();

    /// Fetches a challenge and starts loading its page (`https`: the page's scheme; `width`: the
    /// captcha's width in CSS pixels, passed to the page). False while an earlier call is still
    /// fetching, or when the platform gave no challenge (then a later call may try again).
    bool loadGeeTest(bool https, int width);
    /// As loadGeeTest, without waiting: false at once (and `done` never runs) while an earlier call
    /// is still fetching; otherwise true, and `done(loaded)` runs once from the event loop, `loaded`
    /// true when the page began loading the challenge's page and false when the platform gave no
    /// challenge (a later call may try again). Never runs once the page is destroyed.
    bool fetchGeeTest(bool https, int width, std::function<void(bool loaded)> done);

signals:
    void gtTimeout();                    ///< declared for the page's users; never emitted
    void gtLoadReady();                  ///< the captcha page is ready
    void gtError(QString text);          ///< the captcha failed; the page's text
    void gtResultSended(QString result); ///< the captcha was solved; the result for the platform's login

public:
    Q_INVOKABLE void gtReady();
    /// Schedules the page's deletion (deleteLater).
    Q_INVOKABLE void gtCloseWindow();
    /// `code` "1": solved, emits gtResultSended(result); anything else emits gtError(result).
    Q_INVOKABLE void gtCallBack(QString code, QString result, QString message);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;

private:
    /// Clears what the last challenge left and marks the page busy; false when it was busy.
    bool BeginFetch();
    /// Takes the platform's challenge answer: stores it and starts loading its page (true), or logs
    /// that there was none (false). Either way the page is no longer busy.
    bool TakeChallenge(const QJsonObject& info, bool https, int width);
    void LoadGeetestUrl();
    /// A fallback address: fetches the page with the "host" header and shows it under `url`.
    void FetchByName(const QUrl& url);
    void HandleLoadFinished(bool ok);
    /// Whether `url` is an http(s) address on one of the configured hosts (name and port).
    bool IsConfiguredHost(const QUrl& url) const;
    /// about:blank or about:srcdoc: a frame's document made by the page that holds it.
    static bool IsPageOwnDocument(const QUrl& url);

    QString last_result_;
    QString second_text_;
    bool busy_ = false;
    QTimer timer_;
    QStringList hosts_;
    QString gt_;
    QString challenge_;
    int width_ = 0;
    bool https_ = false;
    int host_index_ = -1;

    QString mobile_static_host_;     ///< the "host" header sent with the fallback addresses
    QNetworkAccessManager* network_; ///< owned (child); fetches the page from the fallback addresses
    int attempt_ = 0;                ///< counts LoadGeetestUrl calls; a fetch answers only its own
    bool attempt_pending_ = false;   ///< a captcha load started and its outcome has not come
    bool own_content_ = false;       ///< the next main-frame navigation is a fetched page being shown
};
