/*
 * Simulates the acceleration service over loopback HTTP: every GET and POST path reaches one
 * handler, which checks the request step by step and refuses at the first failed check with a kBad
 * code. Otherwise it records the session and answers with the body the selected Answer describes.
 * Configuration (account, answer, access point) and results (sessions, refusal count and reason)
 * share one mutex, because handlers run on the server's threads while the owner calls the setters
 * and getters. Each request snapshots the configuration under the lock once and works on that
 * copy.
 */
#include "SimAccelServer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

namespace {

// The exact member names a session body must have; the array's length (six) also fixes how many
// members sessionInfo may hold.
const char kSessionInfoKeys[][10] = {"appId", "protocol", "srcIp", "dstIp", "dstPort", "sessionId"};

QByteArray Bytes(const std::string& s)
{
    return QByteArray::fromStdString(s);
}

std::string Std(const QJsonValue& value)
{
    return value.toString().toStdString();
}

// One route object: the source access point is the one given, while the destination is always the
// same fixed address and port.
QJsonObject Route(const std::string& ip, const std::string& port)
{
    return QJsonObject{{QStringLiteral("srcApIp"), QString::fromStdString(ip)},
                       {QStringLiteral("srcApPort"), QString::fromStdString(port)},
                       {QStringLiteral("dstApIp"), QStringLiteral("127.0.0.21")},
                       {QStringLiteral("dstApPort"), QStringLiteral("1935")}};
}

} // namespace

SimAccelServer::SimAccelServer()
{
    // Both methods on any path reach handle(), so a wrong method or path is answered and counted
    // as kBadRequest instead of matching no handler.
    server_.post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    server_.get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
}

SimAccelServer::~SimAccelServer()
{
    stop();
}

bool SimAccelServer::start()
{
    return server_.start();
}

void SimAccelServer::stop()
{
    server_.stop();
}

std::string SimAccelServer::address() const
{
    return "127.0.0.1:" + std::to_string(server_.port());
}

void SimAccelServer::setAccount(const Account& account)
{
    std::lock_guard<std::mutex> lock(mutex_);
    account_ = account;
}

void SimAccelServer::setAnswer(Answer answer, const std::string& errorCode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
    error_code_ = errorCode;
}

std::vector<SimAccelServer::Session> SimAccelServer::sessions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_;
}

int SimAccelServer::rejected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rejected_;
}

std::string SimAccelServer::lastRejection() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return last_rejection_;
}

void SimAccelServer::clear()
{
    server_.clearRequests();
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.clear();
    rejected_ = 0;
    last_rejection_.clear();
}

// Counts the refusal and keeps its reason under the lock, then writes
// {"resp":{"respCode":code,"respDesc":why}}; no HTTP status is set here.
void SimAccelServer::refuse(httplib::Response& res, const char* code, const std::string& why)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++rejected_;
        last_rejection_ = why;
    }
    const QJsonObject resp{{QStringLiteral("respCode"), QLatin1String(code)},
                           {QStringLiteral("respDesc"), QString::fromStdString(why)}};
    res.set_content(QJsonDocument(QJsonObject{{QStringLiteral("resp"), resp}}).toJson(QJsonDocument::Compact).toStdString(),
                    "application/json;charset=utf-8");
}

void SimAccelServer::handle(const httplib::Request& req, httplib::Response& res)
{
    // A single copy of the configuration serves the whole request, so a concurrent setAccount or
    // setAnswer cannot change the rules partway through one request.
    Account account;
    Answer answer;
    std::string errorCode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        account = account_;
        answer = answer_;
        errorCode = error_code_;
    }

    // Path: /2017-03-28/Accounts/<account id>/session/create
    static const QRegularExpression pathPattern(QStringLiteral("^/2017-03-28/Accounts/([^/]+)(/.*)$"));
    // Capture 1 is the account id segment and capture 2 the rest of the path, which must be
    // exactly /session/create; sig is read from the query parameters, not from this path.
    const QRegularExpressionMatch path = pathPattern.match(QString::fromStdString(req.path));
    if (req.method != "POST" || !path.hasMatch() || path.captured(2) != QLatin1String("/session/create"))
        return refuse(res, kBadRequest, "not POST .../session/create: " + req.method + " " + req.path);
    if (path.captured(1).toStdString() != account.accountId)
        return refuse(res, kBadAccount, "unknown account in the path");

    // Authorization: Base64(<account id>:<t>)
    const std::string authorization = req.get_header_value("Authorization");
    // Decoding stops on any invalid character, and the re-encode comparison below also refuses
    // input that decodes but is not the canonical Base64 of its result, such as missing padding.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(Bytes(authorization), QByteArray::AbortOnBase64DecodingErrors);
    // The decoded text must be 32 lower-case hex digits, a colon and exactly 14 decimal digits;
    // the digits are checked only for their count, never as a real time.
    static const QRegularExpression authPattern(QStringLiteral("^([0-9a-f]{32}):([0-9]{14})$"));
    const QRegularExpressionMatch auth = authPattern.match(QString::fromLatin1(decoded.decoded));
    if (authorization.empty() || !decoded || !auth.hasMatch() || decoded.decoded.toBase64() != Bytes(authorization))
        return refuse(res, kBadAuthorization, "Authorization is not Base64 of <account id>:<yyyyMMddHHmmss>");
    if (auth.captured(1).toStdString() != account.accountId)
        return refuse(res, kBadAccount, "unknown account in Authorization");
    const std::string timeStamp = auth.captured(2).toStdString();

    // sig: upper-case hex MD5 of account id, auth token and t.
    const QByteArray expected =
        QCryptographicHash::hash(Bytes(account.accountId + account.authToken + timeStamp), QCryptographicHash::Md5)
            .toHex()
            .toUpper();
    // The query value must equal the upper-case hex MD5 of accountId + authToken + t byte for
    // byte, so lower-case hex is refused.
    if (!req.has_param("sig") || Bytes(req.get_param_value("sig")) != expected)
        return refuse(res, kBadSignature, "sig does not match");

    // Header values must match exactly, including letter case and the spacing around ';'.
    if (req.get_header_value("Accept") != "application/json"
        || req.get_header_value("Content-Type") != "application/json;charset=utf-8")
        return refuse(res, kBadRequest, "Accept or Content-Type not as required");
    // Content-Length must be present and must equal the received body size written in decimal, so
    // a value with leading zeros is refused.
    if (!req.has_header("Content-Length")
        || req.get_header_value("Content-Length") != std::to_string(req.body.size()))
        return refuse(res, kBadRequest, "Content-Length is not the body's length");

    QJsonParseError parseError;
    // A parse failure yields an empty document whose object() is empty, so the wellFormed check
    // below refuses it; parseError itself is never read.
    const QJsonDocument document = QJsonDocument::fromJson(Bytes(req.body), &parseError);
    const QJsonObject info = document.object().value(QStringLiteral("sessionInfo")).toObject();
    // The document may hold only sessionInfo. With the member count pinned to six, requiring each
    // listed key to be a string also means no other key can be present.
    bool wellFormed = document.isObject() && document.object().size() == 1
        && info.size() == int(sizeof(kSessionInfoKeys) / sizeof(kSessionInfoKeys[0]));
    for (const char* key : kSessionInfoKeys)
        wellFormed = wellFormed && info.value(QLatin1String(key)).isString();
    if (!wellFormed)
        return refuse(res, kBadRequest, "the body is not {\"sessionInfo\": {six string members}}");
    if (Std(info.value(QStringLiteral("appId"))) != account.appId)
        return refuse(res, kBadAppId, "appId is not the account's");
    if (info.value(QStringLiteral("protocol")) != QLatin1String("tcp")
        || info.value(QStringLiteral("dstPort")) != QLatin1String("1935"))
        return refuse(res, kBadRequest, "protocol or dstPort not as required");

    // A session is recorded only after every check has passed, even when the configured answer is
    // an error code, a 503 or a non-JSON body.
    Session session;
    session.body = req.body;
    session.appId = Std(info.value(QStringLiteral("appId")));
    session.protocol = Std(info.value(QStringLiteral("protocol")));
    session.srcIp = Std(info.value(QStringLiteral("srcIp")));
    session.dstIp = Std(info.value(QStringLiteral("dstIp")));
    session.dstPort = Std(info.value(QStringLiteral("dstPort")));
    session.sessionId = Std(info.value(QStringLiteral("sessionId")));
    session.timeStamp = timeStamp;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions_.push_back(session);
    }

    // ServerError still records the session and sends the one-route JSON body; only the status
    // differs.
    if (answer == Answer::ServerError)
        res.status = 503;
    res.set_content(answerBody(answer, errorCode, session.sessionId), "application/json;charset=utf-8");
}

// The port is stored as text because routes carry srcApPort as a JSON string.
void SimAccelServer::setAccessPoint(const std::string& ip, quint16 port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ap_ip_ = ip;
    ap_port_ = std::to_string(port);
}

// Builds the reply for an accepted request; every variant except NotJson and NoResp is wrapped as
// {"resp": ...}. The first route names the settable access point and the second the fixed kSecond
// one. sessionId is the requested id with "sdn-" in front, so "abc" becomes "sdn-abc".
std::string SimAccelServer::answerBody(Answer answer, const std::string& errorCode, const std::string& sessionId) const
{
    if (answer == Answer::NotJson)
        return "session created";

    std::string apIp;
    std::string apPort;
    {
        // handle() calls this function without holding the mutex, so taking it here does not lock
        // it twice.
        std::lock_guard<std::mutex> lock(mutex_);
        apIp = ap_ip_;
        apPort = ap_port_;
    }
    const QJsonObject first = Route(apIp, apPort);
    const QJsonObject second = Route(kSecondApIp, kSecondApPort);
    // The default success resp: ErrorCode and NoRespCode reshape it, and the other cases add
    // routeSize and routes.
    QJsonObject resp{{QStringLiteral("respCode"), QStringLiteral("000000")},
                     {QStringLiteral("sessionId"), QString::fromStdString(ServiceSessionId(sessionId))}};
    switch (answer) {
    case Answer::OneRoute:
    case Answer::ServerError:
        // A single route is sent as a bare object, not as an array.
        resp.insert(QStringLiteral("routeSize"), 1);
        resp.insert(QStringLiteral("routes"), first);
        break;
    case Answer::TwoRoutes:
        resp.insert(QStringLiteral("routeSize"), 2);
        resp.insert(QStringLiteral("routes"), QJsonArray{first, second});
        break;
    case Answer::TwoRoutesAsText:
        resp.insert(QStringLiteral("routeSize"), QStringLiteral("2"));
        resp.insert(QStringLiteral("routes"), QJsonArray{first, second});
        break;
    case Answer::OneRouteAsArray:
        resp.insert(QStringLiteral("routeSize"), 1);
        resp.insert(QStringLiteral("routes"), QJsonArray{first});
        break;
    case Answer::ErrorCode:
        // Replaces the whole resp, dropping sessionId, so only respCode and respDesc remain.
        resp = QJsonObject{{QStringLiteral("respCode"), QString::fromStdString(errorCode)},
                           {QStringLiteral("respDesc"), QStringLiteral("session refused")}};
        break;
    case Answer::NoResp:
        return QJsonDocument(QJsonObject{{QStringLiteral("statusCode"), QStringLiteral("000000")}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    case Answer::NoRespCode:
        resp.remove(QStringLiteral("respCode"));
        resp.insert(QStringLiteral("routeSize"), 1);
        resp.insert(QStringLiteral("routes"), first);
        break;
    case Answer::NoRouteSize:
        resp.insert(QStringLiteral("routes"), first);
        break;
    case Answer::NoRoutes:
        resp.insert(QStringLiteral("routeSize"), 1);
        break;
    case Answer::EmptyRoutes:
        resp.insert(QStringLiteral("routeSize"), 2);
        resp.insert(QStringLiteral("routes"), QJsonArray());
        break;
    case Answer::RouteWithoutPort: {
        QJsonObject route = first;
        route.remove(QStringLiteral("srcApPort"));
        resp.insert(QStringLiteral("routeSize"), 1);
        resp.insert(QStringLiteral("routes"), route);
        break;
    }
    // Never reached, because NotJson returns at the top; it is listed so the switch covers every
    // enumerator.
    case Answer::NotJson:
        break;
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("resp"), resp}}).toJson(QJsonDocument::Compact).toStdString();
}
