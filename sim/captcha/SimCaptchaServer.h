#pragma once

#include "SimHttpServer.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

/// The captcha vendor's static-content host on loopback (HTTP), for tests and the demo. It serves the
/// vendor's mobile captcha page at kPagePath, a page of our own that talks to the program through
/// qwebchannel.js (Qt's own copy, served next to it) as the vendor's page does, and a help page it
/// links to. Every request is recorded with its headers (the "Host" a client sent included).
///
///     SimCaptchaServer vendor;
///     vendor.start();
///     settings.setValue(CaptchaSettings::kStaticHostKey, vendor.Host());   // "127.0.0.1:<port>"
class SimCaptchaServer {
public:
    static const char kPagePath[]; ///< "/static/appweb/app-index.html"
    static const char kHelpPath[]; ///< "/static/appweb/help.html", the page's help link
    /// "/static/appweb/validate?challenge=C": {"validate", "seccode"} of C (SimCaptchaProof), what the
    /// page receives once the person passed the captcha.
    static const char kValidatePath[];

    SimCaptchaServer();
    ~SimCaptchaServer();
    SimCaptchaServer(const SimCaptchaServer&) = delete;
    SimCaptchaServer& operator=(const SimCaptchaServer&) = delete;

    bool start();
    void stop();

    /// "127.0.0.1:<port>", the form a captcha host setting takes.
    QString Host() const;
    /// "http://127.0.0.1:<port>"
    std::string baseUrl() const { return server_.baseUrl(); }

    std::vector<SimHttpServer::Request> requests() const { return server_.requests(); }
    /// The requests whose path is `path`.
    std::vector<SimHttpServer::Request> requestsTo(const std::string& path) const;
    void clearRequests() { server_.clearRequests(); }

    /// The key shared with the platform (SimApiServer::captchaKey); random until set.
    void setKey(const QByteArray& key);

    /// The captcha page is answered this long after its request arrives (0: at once).
    void setPageDelay(std::chrono::milliseconds delay) { page_delay_ms_ = delay.count(); }

private:
    SimHttpServer server_;
    std::string page_;
    std::string help_;
    std::string web_channel_js_;
    std::atomic<long long> page_delay_ms_{0};
    mutable std::mutex key_mutex_;
    QByteArray key_;
};
