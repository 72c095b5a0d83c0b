/*
 * Simulates the two speed-test CDNs on loopback HTTP servers: installRoutes() gives each server
 * its routes at construction, Start() binds them and sets one upload rate for every node, and
 * Settings() hands the client the addresses it then calls. Route handlers run on the servers'
 * threads while the Set*Answer methods run on the caller's, so every overridable answer and its
 * "set" flag are read and written under mutex_. ResetAnswers() only clears the flags, so the
 * default answers are rebuilt from the live node addresses on each request.
 */
#include "SimSpeedNetworks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace {

constexpr int kToolsPort = 8080;
constexpr int kNodePort = 8989;

// Upper-case hex MD5 of the text, matching what the client must send as checkCode.
std::string CheckCode(const std::string& text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toUpper().toStdString();
}

void AnswerJson(httplib::Response& res, const QJsonObject& json)
{
    // The service answers in its local code page; the simulated texts are ASCII.
    res.set_content(QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void Refuse(httplib::Response& res, int status, const char* why)
{
    res.status = status;
    res.set_content(why, "text/plain");
}

/// Binds `server` on `port` of a loopback address of its own. Addresses are drawn from
/// 127.<a>.<b>.<c> starting at a point derived from the process id, so that simulators of
/// different processes rarely meet; a taken address is skipped. Bounded.
bool ListenOnOwnAddress(SimSpeedServer& server, int port, unsigned& next)
{
    // Only the last octet varies with `next`; the first two are fixed per process. For pid 12345
    // and next 0: a = 100 + 0 = 100, b = 51 + 1 = 52, c = 105 + 2 = 107, giving 127.100.52.107.
    const unsigned base = unsigned(QCoreApplication::applicationPid());
    // `next` is shared across calls, so each later server starts past the addresses already tried;
    // 200 attempts stay below the 240 values c can take, so no address is tried twice in one call.
    for (int attempt = 0; attempt < 200; ++attempt, ++next) {
        const unsigned a = 100 + (base / 60000) % 100, b = (base / 240) % 250 + 1, c = (base + next) % 240 + 2;
        const std::string host = "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
        if (server.listen(host, port)) {
            // A return skips the loop's own increment, so the taken address is stepped past here
            // for the next server.
            ++next;
            return true;
        }
    }
    return false;
}

} // namespace

SimSpeedNetworks::SimSpeedNetworks()
    : dnTools_(new SimSpeedServer)
    , wsQuery_(new SimSpeedServer)
    , key_(QStringLiteral("simkey%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')))
{
    for (int i = 0; i < kNodes; ++i) {
        dnNodes_.emplace_back(new SimSpeedServer);
        wsNodes_.emplace_back(new SimSpeedServer);
    }
    installRoutes();
}

SimSpeedNetworks::~SimSpeedNetworks()
{
    Stop();
}

void SimSpeedNetworks::installRoutes()
{
    // The DNS-tools service: the IP test (iTestType=1, MyIP, checkCode = MD5 of the address) and
    // the DNS test (iType=1, KEY, checkCode = MD5 of the key), both for the platform's CNAME.
    dnTools_->get("/CustomerToolsServlet", [this](const httplib::Request& req, httplib::Response& res) {
        // The cName is checked before the lock, so a request for another CNAME is refused with 404
        // whatever answer is set.
        if (req.get_param_value("cName") != Cname().toStdString())
            return Refuse(res, 404, "unknown cName");
        std::lock_guard<std::mutex> lock(mutex_);
        // iTestType=1 selects the IP test, whose checkCode must be the MD5 of the MyIP parameter.
        if (req.get_param_value("iTestType") == "1") {
            if (req.get_param_value("checkCode") != CheckCode(req.get_param_value("MyIP")))
                return Refuse(res, 403, "bad checkCode");
            if (ipAnswerSet_)
                return AnswerJson(res, ipAnswer_);
            return AnswerJson(res, QJsonObject{
                {QStringLiteral("UUKEY"), key_},
                {QStringLiteral("IPTest"), QJsonArray{QString::fromStdString(dnNodes_[0]->host()), QStringLiteral("127.0.0.254")}},
                {QStringLiteral("bakTest"), QJsonArray{QString::fromStdString(dnNodes_[1]->host()), QStringLiteral("127.0.0.254")}},
            });
        }
        // iType=1 selects the DNS test, whose checkCode must be the MD5 of the KEY it sends.
        if (req.get_param_value("iType") == "1") {
            if (req.get_param_value("KEY") != key_.toStdString() && !ipAnswerSet_)
                return Refuse(res, 404, "unknown KEY");
            if (req.get_param_value("checkCode") != CheckCode(req.get_param_value("KEY")))
                return Refuse(res, 403, "bad checkCode");
            if (dnsAnswerSet_)
                return AnswerJson(res, dnsAnswer_);
            // The default DNSTest answer names node 2, again followed by the spare 127.0.0.254.
            return AnswerJson(res, QJsonObject{
                {QStringLiteral("DNSTest"), QJsonArray{QString::fromStdString(dnNodes_[2]->host()), QStringLiteral("127.0.0.254")}},
            });
        }
        // A request with neither test selector set to 1 is refused with 400.
        Refuse(res, 400, "unknown test");
    });
    for (auto& node : dnNodes_) {
        node->upload("/hello");
    }

    // The node-query service: asked with the platform's upload domain and path.
    wsQuery_->get("/", [this](const httplib::Request& req, httplib::Response& res) {
        // WS_URL must be the upload domain and path joined, "push.velmar-sim.test/live/sim", or
        // the query is refused with 404.
        if (req.get_header_value("WS_URL") != (UploadDomain() + UploadPath()).toStdString())
            return Refuse(res, 404, "unknown WS_URL");
        std::lock_guard<std::mutex> lock(mutex_);
        // A set answer replaces both body and status, so an error status can be served with any
        // body.
        if (nodeListSet_) {
            res.status = nodeListStatus_;
            res.set_content(nodeList_, "text/plain");
            return;
        }
        std::string list;
        for (const auto& node : wsNodes_)
            list += node->address() + "\n";
        res.set_content(list, "text/plain");
    });
    for (auto& node : wsNodes_) {
        // Returning 0 accepts the upload and lets the node answer with its upload status; 403
        // refuses it. The check runs only after the body has been read.
        node->upload("/chinanetcenter/dcjtest.flv", [](const httplib::Request& req) {
            return req.get_param_value("wsSecret") == Secret().toStdString()
                    && req.get_param_value("wsHost") == UploadDomain().toStdString()
                ? 0 : 403;
        });
    }
}

bool SimSpeedNetworks::Start(double bitsPerSecond)
{
    // The rate is set before any server listens, so no upload can arrive unpaced.
    SetUploadRate(bitsPerSecond);
    unsigned next = 0;
    if (!ListenOnOwnAddress(*dnTools_, kToolsPort, next))
        return false;
    // On the first failure Start() returns false at once; servers already listening keep running
    // until Stop() or the destructor.
    for (auto& node : dnNodes_) {
        if (!ListenOnOwnAddress(*node, kNodePort, next))
            return false;
    }
    if (!wsQuery_->listen("127.0.0.1", 0))
        return false;
    for (auto& node : wsNodes_) {
        if (!node->listen("127.0.0.1", 0))
            return false;
    }
    return true;
}

void SimSpeedNetworks::Stop()
{
    dnTools_->stop();
    wsQuery_->stop();
    for (auto& node : dnNodes_)
        node->stop();
    for (auto& node : wsNodes_)
        node->stop();
}

QJsonObject SimSpeedNetworks::Settings() const
{
    // dn_tools_host carries only the host, as its port is the fixed 8080, while ws_query_host
    // carries "host:port" because that port is picked at bind time.
    return QJsonObject{
        {QStringLiteral("dn_tools_host"), QString::fromStdString(dnTools_->host())},
        {QStringLiteral("dn_test_domain"), TestDomain()},
        {QStringLiteral("dn_cname"), Cname()},
        {QStringLiteral("ws_query_host"), QString::fromStdString(wsQuery_->address())},
        {QStringLiteral("ws_upload_domain"), UploadDomain()},
        {QStringLiteral("ws_upload_path"), UploadPath()},
        {QStringLiteral("ws_secret"), Secret()},
        {QStringLiteral("ws_time"), WsTime()},
    };
}

void SimSpeedNetworks::SetUploadRate(double bitsPerSecond)
{
    for (auto& node : dnNodes_)
        node->setUploadRate(bitsPerSecond);
    for (auto& node : wsNodes_)
        node->setUploadRate(bitsPerSecond);
}

void SimSpeedNetworks::SetIpTestAnswer(const QJsonObject& answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ipAnswer_ = answer;
    ipAnswerSet_ = true;
}

void SimSpeedNetworks::SetDnsTestAnswer(const QJsonObject& answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dnsAnswer_ = answer;
    dnsAnswerSet_ = true;
}

void SimSpeedNetworks::SetNodeListAnswer(const std::string& body, int status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nodeList_ = body;
    nodeListStatus_ = status;
    nodeListSet_ = true;
}

void SimSpeedNetworks::ResetAnswers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The stored answers are kept but ignored until a setter raises their flag again.
    ipAnswerSet_ = dnsAnswerSet_ = nodeListSet_ = false;
}

void SimSpeedNetworks::ClearRequests()
{
    dnTools_->clearRequests();
    wsQuery_->clearRequests();
    for (auto& node : dnNodes_)
        node->clearRequests();
    for (auto& node : wsNodes_)
        node->clearRequests();
}
