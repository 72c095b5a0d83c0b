#include "GeeTestPage.h"
#include "GeeTestPage_p.h"

#include "CaptchaSettings.h"
#include "JsonReaders.h"
#include "LogManager.h"
#include "VelmarHttpAPI.h"
#include "VelmarHttpManager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWidget>

Q_LOGGING_CATEGORY(lcVelmarCaptcha, "velmar.captcha", QtInfoMsg)

namespace {

const char kHttpTemplate[] = "http://[ip]/static/appweb/app-index.html?gt=[gt]&challenge=[challenge]&width=[width]";
const char kHttpsTemplate[] = "https://[ip]/static/appweb/app-index.html?gt=[gt]&challenge=[challenge]&width=[width]";
const int kFetchTimeoutMs = 10000;

bool IsWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A value placed in the page's query: the platform's ids are letters and digits, which pass
// unchanged; anything else is encoded so that it cannot add parameters or end the query.
QString QueryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Whether `url` is on the host entry `entry` ("name" or "name:port", the scheme's default port when
// none is given); names compare without regard to case.
bool SameHost(const QString& entry, const QUrl& url)
{
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    const QUrl configured(QStringLiteral("http://") + entry);
    return configured.isValid() && !configured.host().isEmpty()
           && configured.host().compare(url.host(), Qt::CaseInsensitive) == 0
           && configured.port(defaultPort) == url.port(defaultPort);
}

QString Origin(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment | QUrl::RemovePath);
}

/// A callback's result as a trace shows it. A solved captcha's result is the proof that signs a
/// login (the challenge, "geetest_validate", "geetest_seccode"): an object keeps its member names
/// with every value "****", any other text of a solved callback is "****" whole. A failure's text
/// is the vendor's words for the person and stays (bounded).
QString TracedResult(const QString& code, const QString& result)
{
    const QJsonDocument document = QJsonDocument::fromJson(result.toUtf8());
    if (document.isObject()) {
        QStringList members;
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it)
            members << it.key() + QLatin1String(":****");
        return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    if (code == QLatin1String("1") && !result.isEmpty())
        return QStringLiteral("****");
    return result.left(200);
}

} // namespace

namespace {

QString& ProfileFolderSetting()
{
    static QString folder;
    return folder;
}

QPointer<QWebEngineProfile>& SharedProfile()
{
    static QPointer<QWebEngineProfile> profile;
    return profile;
}

} // namespace

bool GeeTestPage::SetProfileFolder(const QString& folder)
{
    if (SharedProfile()) {
        Singleton<LogManager>::Instance(true)->ToFile(
            "GeeTestPage::SetProfileFolder too late: the captcha pages already use their profile");
        return false;
    }
    ProfileFolderSetting() = folder;
    return true;
}

QWebEngineProfile* GeeTestPage::Profile()
{
    if (!SharedProfile()) {
        const QString folder = ProfileFolderSetting();
        QWebEngineProfile* profile = nullptr;
        if (folder.isEmpty()) {
            // Off the record: cookies, cache and storage live in memory and go with the process.
            profile = new QWebEngineProfile(QCoreApplication::instance());
        } else {
            profile = new QWebEngineProfile(QStringLiteral("captcha"), QCoreApplication::instance());
            profile->setPersistentStoragePath(QDir(folder).filePath(QStringLiteral("storage")));
            profile->setCachePath(QDir(folder).filePath(QStringLiteral("cache")));
        }
        SharedProfile() = profile;
    }
    return SharedProfile();
}

GeeTestPage::GeeTestPage(QWidget* parent)
    : QWebEnginePage(Profile(), parent)
    , hosts_(CaptchaSettings::Hosts())
    , mobile_static_host_(CaptchaSettings::MobileStaticHost())
    , network_(new QNetworkAccessManager(this))
{
    // The page talks to us only through a channel; a page made without one gets its own.
    if (!webChannel())
        setWebChannel(new QWebChannel(this));
    webChannel()->registerObject(QStringLiteral("JSInterface"), new GeeTestScriptInterface(this));
    connect(this, &QWebEnginePage::loadFinished, this, &GeeTestPage::HandleLoadFinished);
}

GeeTestPage::~GeeTestPage() = default;

bool GeeTestPage::loadGeeTest(bool https, int width)
{
    if (!BeginFetch())
        return false;
    // The wait runs events: a page deleted by them (its window closed) must not be written to.
    const QPointer<GeeTestPage> self(this);
    const QJsonObject info = VelmarHttpAPI::Http_Geetest_Info();
    if (!self)
        return false;
    return TakeChallenge(info, https, width);
}

bool GeeTestPage::fetchGeeTest(bool https, int width, std::function<void(bool loaded)> done)
{
    if (!BeginFetch())
        return false;
    // This page is the call's context: destroyed first, it withdraws the call and nothing of it
    // reaches the page.
    VelmarHttpManager::Send(VelmarHttpAPI::Requests::Geetest_Info(), this,
                            [this, https, width, done](const QJsonObject& info) {
                                const bool loaded = TakeChallenge(info, https, width);
                                if (done)
                                    done(loaded);
                            });
    return true;
}

bool GeeTestPage::BeginFetch()
{
    if (busy_)
        return false;
    last_result_.clear();
    second_text_.clear();
    busy_ = true;
    return true;
}

bool GeeTestPage::TakeChallenge(const QJsonObject& info, bool https, int width)
{
    busy_ = false;
    if (GetJsonInt(info, QStringLiteral("success"), -1) != 1) {
        // Not fatal for the page: the next call fetches again.
        Singleton<LogManager>::Instance(true)->ToFile("GeeTestPage::loadGeeTest no challenge (success %d, error %d)",
                                                      GetJsonInt(info, QStringLiteral("success"), -1),
                                                      GetJsonInt(info, QStringLiteral("error"), -1));
        return false;
    }
    gt_ = GetJsonString(info, QStringLiteral("gt"), QString());
    challenge_ = GetJsonString(info, QStringLiteral("challenge"), QString());
    width_ = width;
    https_ = https;
    host_index_ = 0;
    LoadGeetestUrl();
    return true;
}

void GeeTestPage::LoadGeetestUrl()
{
    if (host_index_ < 0 || host_index_ >= hosts_.size())
        return;
    QString address = QString::fromLatin1(https_ ? kHttpsTemplate : kHttpTemplate);
    address.replace(QLatin1String("[ip]"), hosts_.at(host_index_));
    address.replace(QLatin1String("[gt]"), QueryValue(gt_));
    address.replace(QLatin1String("[challenge]"), QueryValue(challenge_));
    address.replace(QLatin1String("[width]"), QString::number(width_));
    const QUrl url(address);
    qCDebug(lcVelmarCaptcha) << "GeeTestPage::LoadGeetestUrl" << host_index_ << Origin(url);

    ++attempt_;
    attempt_pending_ = true;
    if (host_index_ == 0)
        load(url);
    else
        FetchByName(url);
}

void GeeTestPage::FetchByName(const QUrl& url)
{
    // An address serves the vendor's site only when asked for it by name. Chromium refuses to send a
    // navigation with a "Host" header of the program's choosing, so the document is fetched here
    // with the header and shown under the address it came from; what it loads in turn comes from
    // that address as the page asks for it.
    QNetworkRequest request(url);
    request.setRawHeader(QByteArrayLiteral("host"), mobile_static_host_.toUtf8());
    request.setTransferTimeout(kFetchTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    const int attempt = attempt_;
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, attempt] {
        reply->deleteLater();
        if (attempt != attempt_)
            return; // a newer loadGeeTest took over
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            qCDebug(lcVelmarCaptcha) << "GeeTestPage::FetchByName" << reply->error() << status;
            HandleLoadFinished(false);
            return;
        }
        QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        if (!type.startsWith(QLatin1String("text/html"), Qt::CaseInsensitive))
            type = QStringLiteral("text/html;charset=UTF-8");
        own_content_ = true;
        setContent(reply->readAll(), type, url);
    });
}

void GeeTestPage::HandleLoadFinished(bool ok)
{
    // Only the outcome of a captcha load moves on to the next host; a navigation refused later (a
    // link handed to the browser) also ends in a failed load and must leave the captcha where it is.
    if (!attempt_pending_)
        return;
    attempt_pending_ = false;
    own_content_ = false;
    if (ok)
        return;
    Singleton<LogManager>::Instance(true)->ToFile("GeeTestPage::HandleLoadFinished host %d of %d failed",
                                                  host_index_ + 1, static_cast<int>(hosts_.size()));
    ++host_index_;
    LoadGeetestUrl();
}

void GeeTestPage::gtReady()
{
    qCDebug(lcVelmarCaptcha) << "gtReady";
    emit gtLoadReady();
}

void GeeTestPage::gtCloseWindow()
{
    qCDebug(lcVelmarCaptcha) << "gtCloseWindow";
    deleteLater();
}

void GeeTestPage::gtCallBack(QString code, QString result, QString message)
{
    qCDebug(lcVelmarCaptcha).noquote() << "gtCallBack" << code << TracedResult(code, result) << message;
    if (code == QLatin1String("1"))
        emit gtResultSended(result);
    else
        emit gtError(result);
    last_result_ = result;
}

bool GeeTestPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    qCDebug(lcVelmarCaptcha) << "GeeTestPage::acceptNavigationRequest" << url.toString(QUrl::RemoveQuery).left(200)
                             << type << isMainFrame;
    if (!isMainFrame) {
        // What a frame of the captcha shows is held to the same hosts as the page; a document the
        // page makes itself (about:blank, about:srcdoc) shares its origin and is the page's own.
        // A link clicked there is such a navigation too and stays in its frame or is refused.
        if (IsConfiguredHost(url) || IsPageOwnDocument(url))
            return true;
        Singleton<LogManager>::Instance(true)->ToFile("GeeTestPage::acceptNavigationRequest refused a sub-frame from %s",
                                                      Origin(url).left(200).toUtf8().constData());
        return false;
    }
    if (type == NavigationTypeLinkClicked && IsWebScheme(url)) {
        QDesktopServices::openUrl(url);
        return false;
    }
    if (own_content_ && url.scheme() == QLatin1String("data"))
        return true; // the document FetchByName got from a configured address
    if (!IsConfiguredHost(url)) {
        Singleton<LogManager>::Instance(true)->ToFile("GeeTestPage::acceptNavigationRequest refused a page from %s",
                                                      Origin(url).left(200).toUtf8().constData());
        return false;
    }
    return true;
}

bool GeeTestPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg)
{
    return true;
}

bool GeeTestPage::IsPageOwnDocument(const QUrl& url)
{
    return url.scheme() == QLatin1String("about")
           && (url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc"));
}

bool GeeTestPage::IsConfiguredHost(const QUrl& url) const
{
    if (!IsWebScheme(url))
        return false;
    for (const QString& host : hosts_)
        if (SameHost(host, url))
            return true;
    return false;
}
