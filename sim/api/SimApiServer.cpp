#include "SimApiServer.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Builds the platform's error shape {"code", "message"}; OkAnswer below is the same shape with
// code 0.
QJsonObject Fail(int code, const QString& message)
{
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

QJsonObject OkAnswer()
{
    return QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("message"), QStringLiteral("ok")}};
}

} // namespace

std::string SimApiServer::Request::header(const std::string& name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// A missing name and an empty value both give an empty string here, so callers that must tell them
// apart use hasParam.
std::string SimApiServer::Request::param(const std::string& name) const
{
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

bool SimApiServer::Request::hasParam(const std::string& name) const
{
    return query.find(name) != query.end();
}

SimApiServer::SimApiServer(bool https)
    : server_(https)
{
    // Until setStatisAnswer replaces it, the statistics service answers {"code":0,"message":"ok"}.
    statis_answer_ = OkAnswer();
    // Four 64-bit words give a 32-byte random captcha key, kept until setCaptchaKey replaces it.
    for (int i = 0; i < 4; ++i) {
        const quint64 word = QRandomGenerator::global()->generate64();
        captcha_key_.append(reinterpret_cast<const char*>(&word), sizeof word);
    }
    // Routes are registered once, in the constructor, so they are in place before start() can be
    // called.
    install();
}

SimApiServer::~SimApiServer()
{
    // The route wrappers capture this, so the server is stopped before the members they use are
    // destroyed.
    stop();
}

bool SimApiServer::start()
{
    return server_.start();
}

void SimApiServer::stop()
{
    server_.stop();
}

QString SimApiServer::ApiBase() const
{
    return Q(baseUrl()) + QLatin1Char('/');
}

QString SimApiServer::DownloadBase() const
{
    return Q(baseUrl());
}

QString SimApiServer::SiteBase() const
{
    return Q(baseUrl()) + QLatin1String("/site/");
}

QString SimApiServer::BetaApiBase() const
{
    return Q(baseUrl()) + QLatin1String("/api/");
}

QString SimApiServer::StatisUrl() const
{
    return Q(baseUrl()) + QLatin1String("/?c=api&a=appLog&content=pc");
}

SimRoom SimApiServer::room() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return room_;
}

void SimApiServer::setRoom(const SimRoom& room)
{
    std::lock_guard<std::mutex> lock(mutex_);
    room_ = room;
}

// The change runs under the lock, so a read-modify-write of the room cannot interleave with a
// handler. Because std::mutex is not recursive, `change` must not call any method of this object
// that takes mutex_.
void SimApiServer::updateRoom(const std::function<void(SimRoom&)>& change)
{
    std::lock_guard<std::mutex> lock(mutex_);
    change(room_);
}

void SimApiServer::setLatestVersion(const QString& version, const QString& betaVersion)
{
    std::lock_guard<std::mutex> lock(mutex_);
    latest_version_ = version;
    beta_version_ = betaVersion;
}

void SimApiServer::setStatisAnswer(const QJsonObject& answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    statis_answer_ = answer;
}

void SimApiServer::setCaptchaKey(const QByteArray& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    captcha_key_ = key;
}

QByteArray SimApiServer::captchaKey() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return captcha_key_;
}

void SimApiServer::requireCaptcha(const QString& account)
{
    std::lock_guard<std::mutex> lock(mutex_);
    captcha_accounts_.push_back(account);
}

void SimApiServer::lockAccount(const QString& account)
{
    std::lock_guard<std::mutex> lock(mutex_);
    locked_accounts_.push_back(account);
}

void SimApiServer::resetLoginChecks()
{
    std::lock_guard<std::mutex> lock(mutex_);
    wrong_passwords_.clear();
    captcha_accounts_.clear();
    locked_accounts_.clear();
}

void SimApiServer::script(const std::string& path, const Script& script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[path] = script;
}

void SimApiServer::clearScripts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.clear();
}

void SimApiServer::setFault(const Fault& fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
}

void SimApiServer::expireToken()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A value no client was given: every sid now fails the check.
    room_.token = QStringLiteral("expired-%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
}

int SimApiServer::logins() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_;
}

std::vector<SimApiServer::Request> SimApiServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Matches the decoded path exactly, so requests with different queries to one path are all
// returned.
std::vector<SimApiServer::Request> SimApiServer::requestsTo(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Request> out;
    for (const Request& r : requests_) {
        if (r.path == path)
            out.push_back(r);
    }
    return out;
}

SimApiServer::Request SimApiServer::lastRequest() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // With nothing recorded, the result is a default Request whose strings and maps are all empty.
    return requests_.empty() ? Request() : requests_.back();
}

size_t SimApiServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

void SimApiServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    // The live-call log is cleared together with the request log, so both start over at the same
    // point.
    live_calls_.clear();
}

void SimApiServer::setLiveIngest(const LiveIngest& ingest)
{
    std::lock_guard<std::mutex> lock(mutex_);
    live_ingest_ = ingest;
}

std::vector<SimApiServer::LiveCall> SimApiServer::liveCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return live_calls_;
}

void SimApiServer::recordLiveCall(const char* endpoint, const Request& request, bool signedIn)
{
    LiveCall call;
    call.endpoint = endpoint;
    call.signedIn = signedIn;
    // httplib::Params is a multimap and QJsonObject::insert replaces an existing key, so the last
    // value of a repeated parameter is kept.
    for (const auto& param : request.query) {
        // The session token is the client's secret, not a parameter of the call.
        if (param.first != "sid")
            call.params.insert(Q(param.first), Q(param.second));
    }
    // The parameters are copied before locking, so the lock covers only the append.
    std::lock_guard<std::mutex> lock(mutex_);
    live_calls_.push_back(std::move(call));
}

bool SimApiServer::signedIn(const Request& request) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty token signs nobody in, not even a request whose sid is empty.
    return !room_.token.isEmpty() && request.hasParam("sid") && Q(request.param("sid")) == room_.token;
}

QJsonObject SimApiServer::notLoggedIn() const
{
    return Fail(kNotLoggedIn, QStringLiteral("登录已失效，请重新登录"));
}

void SimApiServer::route(const char* method, const std::string& pattern, Route handler)
{
    // The wrapper captures the handler by value and is what httplib calls on the server's threads.
    auto wrapped = [this, handler](const httplib::Request& raw, httplib::Response& res) {
        Request request{raw.method, raw.target, raw.path, raw.params, raw.headers, raw.body, raw.files, {}};
        // matches[0] is the whole matched path and the later entries are the pattern's groups.
        for (const auto& m : raw.matches)
            request.matches.push_back(m.str());
        Script scripted;
        bool has_script = false;
        Fault fault;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fault = fault_;
            requests_.push_back(request);
            // Scripts are keyed by the decoded path, so a script applies whatever the query.
            const auto it = scripts_.find(raw.path);
            if (it != scripts_.end()) {
                scripted = it->second;
                has_script = true;
            }
        }
        // When waitFor returns false, the handler returns without writing an answer.
        if (fault.delayMs > 0 && !server_.waitFor(std::chrono::milliseconds(fault.delayMs)))
            return;
        // A fault status replaces every answer. For example, status 503 sends
        // {"code":503,"message":"service unavailable"} with HTTP status 503.
        if (fault.status != 0) {
            res.status = fault.status;
            res.set_content("{\"code\":" + std::to_string(fault.status) + ",\"message\":\"service unavailable\"}",
                            "application/json; charset=utf-8");
            return;
        }
        if (has_script) {
            // A script's delay comes after any fault delay, so the two add up.
            if (scripted.delayMs > 0 && !server_.waitFor(std::chrono::milliseconds(scripted.delayMs)))
                return;
            res.status = scripted.status;
            res.set_content(scripted.body, scripted.contentType.c_str());
            return;
        }
        // A route registered without a handler answers 404 with a JSON body, unless a script
        // covers its path.
        if (!handler) {
            res.status = 404;
            res.set_content("{\"code\":404,\"message\":\"not found\"}", "application/json; charset=utf-8");
            return;
        }
        // A handler's answer goes out as compact JSON; its status is left as httplib's default.
        const QJsonObject answer = handler(request);
        res.set_content(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json; charset=utf-8");
    };
    const std::string m = method;
    // Any method other than GET, POST or PUT is registered as DELETE.
    if (m == "GET")
        server_.get(pattern, wrapped);
    else if (m == "POST")
        server_.post(pattern, wrapped);
    else if (m == "PUT")
        server_.put(pattern, wrapped);
    else
        server_.del(pattern, wrapped);
}
