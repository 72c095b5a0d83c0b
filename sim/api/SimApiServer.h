#pragma once

#include "SimHttpServer.h"
#include "SimRoom.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

/// The platform's web API on loopback (HTTP or HTTPS), answering every endpoint of the tool's API as
/// the platform does, from one SimRoom. A login ("auth/user.login" with the room's account and
/// password) issues a fresh token; signed endpoints answer {"code": 1001} unless their "sid" is that
/// token. Every request is recorded with its raw request target before it is answered, and any path
/// can be scripted (status, body, delay) for failure tests.
///
/// Handlers run on the server's own threads, so a client blocked in a nested event loop is answered;
/// the room is kept under a lock and read and changed through room()/updateRoom() from any thread.
class SimApiServer {
public:
    /// One request as it arrived. `target` is the raw request target (path and query, still
    /// percent-encoded); `path` and `query` are decoded. A multipart body is parsed into `files` and
    /// leaves `body` empty.
    struct Request {
        std::string method;
        std::string target;
        std::string path;
        httplib::Params query;
        httplib::Headers headers;
        std::string body;
        httplib::MultipartFormDataMap files;
        std::vector<std::string> matches;   ///< the route pattern's groups, [0] the whole path
        std::string header(const std::string& name) const;
        std::string param(const std::string& name) const;
        bool hasParam(const std::string& name) const;
    };

    /// A canned answer for one decoded path, replacing the endpoint's own.
    struct Script {
        int status = 200;
        std::string body;
        std::string contentType = "application/json; charset=utf-8";
        int delayMs = 0;
    };

    static constexpr int kNotLoggedIn = 1001;   ///< "code" of a signed endpoint with a wrong or missing sid
    static constexpr int kBadLogin = 1002;      ///< "code" of a login with a wrong account or password
    static constexpr int kBadCaptcha = 1003;    ///< "code" of a login that needs a (new) captcha result
    static constexpr int kLocked = 1004;        ///< "code" of a login to a locked account
    /// Wrong passwords of one account after which its logins need a captcha, and after which it is locked.
    static constexpr int kCaptchaAfter = 3;
    static constexpr int kLockAfter = 6;
    static constexpr int kNoSuchRoom = 2001;    ///< "code" of a room, gift or user lookup that finds nothing

    /// One call of the live show's endpoints, as the platform saw it: "startlive", "stoplive" or
    /// "liveresult", its decoded query parameters (the session token left out) and whether it was
    /// signed in. Never holds a stream key.
    struct LiveCall {
        std::string endpoint;
        QJsonObject params;
        bool signedIn = false;
    };

    /// Where pushes go: the ingest's application URL (no key) and the tunnel server ("ip:port").
    /// `keyIssued` is called with each StartLive's fresh key and with an empty key at StopLive, on
    /// the API's thread, before the answer goes out.
    struct LiveIngest {
        QString appUrl;
        QString tunnel;
        std::function<void(const QByteArray& key)> keyIssued;
    };

    explicit SimApiServer(bool https = false);
    ~SimApiServer();
    SimApiServer(const SimApiServer&) = delete;
    SimApiServer& operator=(const SimApiServer&) = delete;

    bool start();
    void stop();

    bool isHttps() const { return server_.isHttps(); }
    /// "http://127.0.0.1:<port>" or "https://..."
    std::string baseUrl() const { return server_.baseUrl(); }
    /// PEM of the CA that signed the HTTPS certificate; clients add it to their trusted CAs.
    std::string caPem() const { return server_.caPem(); }

    // The addresses a client is pointed at (the values of VelmarApiSettings' keys).
    QString ApiBase() const;          ///< base + "/"
    QString DownloadBase() const;     ///< base, no trailing "/"
    QString SiteBase() const;         ///< base + "/site/"
    QString BetaApiBase() const;      ///< base + "/api/": the beta API, path "/api/"
    QString StatisUrl() const;        ///< base + "/?c=api&a=appLog&content=pc"

    SimRoom room() const;
    void setRoom(const SimRoom& room);
    void updateRoom(const std::function<void(SimRoom&)>& change);

    /// The version the version check offers (beta: the beta channel's).
    void setLatestVersion(const QString& version, const QString& betaVersion);
    /// The answer of the statistics service, {"code": 0} unless set.
    void setStatisAnswer(const QJsonObject& answer);

    /// The key this platform shares with its captcha vendor (SimCaptchaProof); random unless set.
    void setCaptchaKey(const QByteArray& key);
    QByteArray captchaKey() const;
    /// Logins of `account` need a captcha from now on (as for an account the platform flagged).
    void requireCaptcha(const QString& account);
    /// `account` is locked: every login is refused with kLocked.
    void lockAccount(const QString& account);
    /// Forgets wrong passwords, flags and locks.
    void resetLoginChecks();

    void setLiveIngest(const LiveIngest& ingest);
    std::vector<LiveCall> liveCalls() const;
    /// Bytes of a stream key (shown as twice as many hex digits).
    static constexpr int kStreamKeyBytes = 16;

    void script(const std::string& path, const Script& script);
    void clearScripts();

    /// A fault of the whole API (every path, scripted or not), until cleared: answers with
    /// `status` (non-zero: an error page, as an overloaded platform gives) and/or only after
    /// `delayMs` (a slow platform). The default value is no fault.
    struct Fault {
        int status = 0;
        int delayMs = 0;
    };
    void setFault(const Fault& fault);
    /// The session token expires: signed endpoints answer kNotLoggedIn until the next good login,
    /// which issues a fresh token as always.
    void expireToken();
    /// Good logins so far (each issued a token).
    int logins() const;

    std::vector<Request> requests() const;
    /// The requests whose decoded path is `path`.
    std::vector<Request> requestsTo(const std::string& path) const;
    Request lastRequest() const;
    size_t requestCount() const;
    void clearRequests();

private:
    using Route = std::function<QJsonObject(const Request&)>;

    void route(const char* method, const std::string& pattern, Route handler);
    void install();
    /// Whether the request's "sid" is the current session token.
    bool signedIn(const Request& request) const;
    void recordLiveCall(const char* endpoint, const Request& request, bool signedIn);
    QJsonObject notLoggedIn() const;

    SimHttpServer server_;
    mutable std::mutex mutex_;
    SimRoom room_;
    QString latest_version_ = QStringLiteral("2.4.0");
    QString beta_version_ = QStringLiteral("2.5.0-beta1");
    QJsonObject statis_answer_;
    QByteArray captcha_key_;
    std::vector<QString> challenges_;        ///< issued and not yet used, oldest first (bounded)
    std::map<QString, int> wrong_passwords_; ///< per account, since its last good login
    std::vector<QString> captcha_accounts_;
    std::vector<QString> locked_accounts_;
    std::map<std::string, Script> scripts_;
    std::vector<Request> requests_;
    LiveIngest live_ingest_;
    std::vector<LiveCall> live_calls_;
    Fault fault_;
    int logins_ = 0;
    int feedback_count_ = 0;
    int upload_count_ = 0;
};
