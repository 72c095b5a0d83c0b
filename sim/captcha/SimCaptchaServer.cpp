/*
 * Serves the simulated captcha vendor's content over loopback HTTP: the captcha page, its help
 * page, Qt's qwebchannel.js and a validate endpoint that turns a challenge into a SimCaptchaProof
 * pair. All pages are read from resources once, in the constructor, so each response is a fixed
 * string. Every route is registered in the constructor, so it exists before start() is called. The
 * validate handler reads key_ under key_mutex_, so setKey can swap the key between requests, and
 * the page handler reads its delay from an atomic.
 */
#include "SimCaptchaServer.h"

#include "SimCaptchaProof.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QWebChannel>

const char SimCaptchaServer::kPagePath[] = "/static/appweb/app-index.html";
const char SimCaptchaServer::kHelpPath[] = "/static/appweb/help.html";
const char SimCaptchaServer::kValidatePath[] = "/static/appweb/validate";

namespace {

std::string ReadResource(const QString& path)
{
    QFile file(path);
    // A missing resource aborts the process at construction rather than serving an empty page
    // later.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("SimCaptchaServer: resource %s is missing", qPrintable(path));
    return file.readAll().toStdString();
}

const char kHtml[] = "text/html; charset=utf-8";

} // namespace

// Outside any namespace, as Q_INIT_RESOURCE requires: the page lives in this static library's resources.
static void InitResources()
{
    Q_INIT_RESOURCE(sim_captcha);
}

SimCaptchaServer::SimCaptchaServer()
{
    InitResources();
    // qwebchannel.js is a resource of the WebChannel library; naming its meta-object keeps the
    // library (and so the resource) loaded even where the linker drops unused libraries.
    (void)QWebChannel::staticMetaObject.className();
    page_ = ReadResource(QStringLiteral(":/sim_captcha/app-index.html"));
    help_ = ReadResource(QStringLiteral(":/sim_captcha/help.html"));
    web_channel_js_ = ReadResource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));

    server_.get(kPagePath, [this](const httplib::Request&, httplib::Response& res) {
        // The delay is read once, so one request waits for a single value even if setPageDelay
        // runs meanwhile.
        const long long delay = page_delay_ms_;
        // When waitFor returns false, the handler returns without setting any content.
        if (delay > 0 && !server_.waitFor(std::chrono::milliseconds(delay)))
            return;
        res.set_content(page_, kHtml);
    });
    // Four random 64-bit words make a 32-byte key, which setKey replaces once the platform's key
    // is known.
    for (int i = 0; i < 4; ++i) {
        const quint64 word = QRandomGenerator::global()->generate64();
        key_.append(reinterpret_cast<const char*>(&word), sizeof word);
    }
    server_.get(kValidatePath, [this](const httplib::Request& req, httplib::Response& res) {
        // An absent challenge parameter reads as an empty string, so the endpoint still answers
        // with the proof of an empty challenge.
        const QString challenge = QString::fromStdString(req.get_param_value("challenge"));
        QByteArray key;
        {
            // The key is copied under the lock and hashed outside it, so the lock is held only for
            // the copy.
            std::lock_guard<std::mutex> lock(key_mutex_);
            key = key_;
        }
        const QString validate = SimCaptchaProof::Validate(key, challenge);
        const QJsonObject proof{{QStringLiteral("validate"), validate},
                                {QStringLiteral("seccode"), SimCaptchaProof::Seccode(validate)}};
        res.set_content(QJsonDocument(proof).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
    server_.get(kHelpPath, [this](const httplib::Request&, httplib::Response& res) { res.set_content(help_, kHtml); });
    server_.get("/static/appweb/qwebchannel.js", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(web_channel_js_, "application/javascript; charset=utf-8");
    });
}

SimCaptchaServer::~SimCaptchaServer() = default;

void SimCaptchaServer::setKey(const QByteArray& key)
{
    std::lock_guard<std::mutex> lock(key_mutex_);
    key_ = key;
}

bool SimCaptchaServer::start()
{
    return server_.start();
}

void SimCaptchaServer::stop()
{
    server_.stop();
}

QString SimCaptchaServer::Host() const
{
    // Unlike baseUrl, this has no scheme, matching the form of the captcha host setting.
    return QStringLiteral("127.0.0.1:%1").arg(server_.port());
}

std::vector<SimHttpServer::Request> SimCaptchaServer::requestsTo(const std::string& path) const
{
    std::vector<SimHttpServer::Request> matching;
    // Matches by exact path equality and keeps the order in which the requests were recorded.
    for (const SimHttpServer::Request& r : server_.requests())
        if (r.path == path)
            matching.push_back(r);
    return matching;
}
