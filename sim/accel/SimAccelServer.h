#pragma once

#include "SimHttpServer.h"

#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

/// The acceleration (SDN) service on loopback (plain HTTP, as the real one).
///
/// Every request must be POST /2017-03-28/Accounts/<account id>/session/create?sig=<signature> with
/// "Accept: application/json", "Content-Type: application/json;charset=utf-8" and
/// "Authorization: Base64(<account id>:<t>)", t being 14 digits (yyyyMMddHHmmss); the signature must
/// be the upper-case hex MD5 of account id, auth token and t. The service computes all of this itself
/// from its account. The body must be {"sessionInfo": {...}} with exactly the string members appId
/// (the account's app id), protocol ("tcp"), srcIp, dstIp, dstPort ("1935") and sessionId.
///
/// A request that fails a check is answered {"resp": {"respCode": <one of the kBad... codes>}} and
/// counted in rejected(); an accepted one is recorded in sessions() and answered as setAnswer()
/// selects. Handlers run on the server's threads: a client blocked in a nested event loop is answered.
class SimAccelServer {
public:
    /// The service account the requests are checked against (default: the account the kit ships with).
    struct Account {
        std::string accountId = "3f9a0c27e5b14d68a2c7f03e91b5d4a6";
        std::string authToken = "b72e5d09c4a13f86e0d9a25b7c14f3e8";
        std::string appId = "9c04e7a2f15b38d6c0a9e4b7d2f61a35";
    };

    /// What an accepted session request is answered with.
    enum class Answer {
        OneRoute,          ///< routeSize 1, "routes" one object
        TwoRoutes,         ///< routeSize 2, "routes" an array of two
        TwoRoutesAsText,   ///< routeSize "2" (a numeric string), "routes" an array of two
        OneRouteAsArray,   ///< routeSize 1 with an array of one: not what the service sends for one route
        ErrorCode,         ///< respCode the selected error code, nothing else
        NoResp,            ///< an answer without "resp"
        NoRespCode,        ///< resp with routes but without "respCode"
        NoRouteSize,       ///< success with "routes" one object, no "routeSize"
        NoRoutes,          ///< routeSize 1, no "routes"
        EmptyRoutes,       ///< routeSize 2, "routes" []
        RouteWithoutPort,  ///< routeSize 1, the route has no "srcApPort"
        NotJson,           ///< a body that is not JSON
        ServerError,       ///< HTTP 503 with a JSON body
    };

    /// One accepted session request as it arrived.
    struct Session {
        std::string body;  ///< raw request body
        std::string appId, protocol, srcIp, dstIp, dstPort, sessionId;
        std::string timeStamp;  ///< t, read back from the Authorization header
    };

    // respCodes of requests the service refuses.
    static constexpr const char* kBadAuthorization = "100001"; ///< missing or malformed Authorization
    static constexpr const char* kBadSignature = "100002";     ///< sig does not match
    static constexpr const char* kBadAccount = "100003";       ///< account id of the path or of Authorization unknown
    static constexpr const char* kBadRequest = "100004";       ///< method, path, headers or body not as required
    static constexpr const char* kBadAppId = "100005";         ///< appId is not the account's

    // The access points the routes name (the first one until setAccessPoint).
    static constexpr const char* kFirstApIp = "127.0.0.11";
    static constexpr const char* kFirstApPort = "19351";
    static constexpr const char* kSecondApIp = "127.0.0.12";
    static constexpr const char* kSecondApPort = "19352";

    SimAccelServer();
    ~SimAccelServer();
    SimAccelServer(const SimAccelServer&) = delete;
    SimAccelServer& operator=(const SimAccelServer&) = delete;

    bool start();
    void stop();

    /// "127.0.0.1:<port>": the value of the client's service address setting.
    std::string address() const;

    void setAccount(const Account& account);
    /// The access point of the first route (the one a one-route answer names): where the simulator
    /// forwards to its ingest.
    void setAccessPoint(const std::string& ip, quint16 port);
    /// `errorCode` is the respCode of Answer::ErrorCode.
    void setAnswer(Answer answer, const std::string& errorCode = "000001");

    /// The "sessionId" the service gives the session asked for as `requested`.
    static std::string ServiceSessionId(const std::string& requested) { return "sdn-" + requested; }

    std::vector<SimHttpServer::Request> requests() const { return server_.requests(); }
    std::vector<Session> sessions() const;
    int rejected() const;
    /// Why the last refused request was refused (empty when none was).
    std::string lastRejection() const;
    void clear();

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    void refuse(httplib::Response& res, const char* code, const std::string& why);
    std::string answerBody(Answer answer, const std::string& errorCode, const std::string& sessionId) const;

    SimHttpServer server_;
    mutable std::mutex mutex_;
    Account account_;
    Answer answer_ = Answer::OneRoute;
    std::string ap_ip_ = kFirstApIp;
    std::string ap_port_ = kFirstApPort;
    std::string error_code_ = "000001";
    std::vector<Session> sessions_;
    int rejected_ = 0;
    std::string last_rejection_;
};
