#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SimCertificate;

/// An HTTP or HTTPS server on 127.0.0.1 with a port chosen by the system, running on its own
/// threads so that a client blocked in a nested event loop still gets answers.
///
/// Routes are added before start() through get()/post()/put()/del(); each request is recorded
/// (method, path, query, headers, body) before its handler runs, so a client that has its answer can
/// assert on what was sent. Handlers that wait use waitFor(), which returns early when the server
/// stops, so stop() never hangs on a stalled response.
class SimHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;
        httplib::Params query;
        httplib::Headers headers;
        std::string body;
        std::string header(const std::string& name) const;
        std::string param(const std::string& name) const;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit SimHttpServer(bool https = false);
    ~SimHttpServer();
    SimHttpServer(const SimHttpServer&) = delete;
    SimHttpServer& operator=(const SimHttpServer&) = delete;

    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    void put(const std::string& pattern, Handler handler);
    void del(const std::string& pattern, Handler handler);

    /// The test routes: /delay, /stall, /status/<code>, /redirect, /bytes, /echo (see the .cpp).
    void installTestRoutes();

    bool start();
    void stop();

    bool isHttps() const { return https_; }
    int port() const { return port_; }
    /// "http://127.0.0.1:<port>" or "https://..."
    std::string baseUrl() const;
    /// PEM of the certificate authority that signed the HTTPS certificate (empty for HTTP).
    std::string caPem() const;

    std::vector<Request> requests() const;
    void clearRequests();
    size_t requestCount() const;

    /// Sleeps up to `duration`; false when the server is stopping.
    bool waitFor(std::chrono::milliseconds duration);

    httplib::Server& raw() { return *server_; }

private:
    Handler recorded(Handler handler);

    bool https_;
    std::unique_ptr<SimCertificate> certificate_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    std::vector<Request> requests_;
};

/// Byte i of the bodies that /bytes and /stall send.
char SimHttpPatternByte(size_t i);
