#pragma once

#include "HttpManager.h"

#include <QLoggingCategory>
#include <QNetworkReply>

// Traces of the speed tests (the steps, the addresses, the totals); never a URL with the secret.
Q_DECLARE_LOGGING_CATEGORY(lcSpeedTest)

/// The HTTP engine a speed test uses on its own thread: an HttpManager of its own (the process's
/// engine belongs to the GUI thread), whose blocking requests keep the engine's semantics (body or
/// error record, time-out, nested loop) and also say how the request ended, so that a step can tell
/// a reply that really arrived (HTTP status 2xx, no error) from an error record or an error page.
/// Lives on the thread that created it; create, use and destroy it there.
class SpeedTestEngine : public HttpManager {
public:
    struct Outcome {
        int status = 0;                                      ///< HTTP status; 0 when no reply came
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        bool finished = false;                               ///< the reply ended (not a time-out)
        bool Ok() const { return finished && error == QNetworkReply::NoError && status >= 200 && status < 300; }
        /// Why a request that is not Ok failed, for an error text ("HTTP 503", "网络错误 1", "请求超时").
        QString Reason() const;
    };

    /// GET of the URL text, redirects followed (Base_Get's form).
    QByteArray Get(const QString& url, int timeout_ms, Outcome* outcome);
    /// GET with the caller's request unchanged.
    QByteArray Get(const QNetworkRequest& request, int timeout_ms, Outcome* outcome);
    /// POST to the URL text with the given Content-Type, redirects followed (Base_Post's form).
    QByteArray Post(const QString& url, const QString& content_type, const QByteArray& body, int timeout_ms,
                    Outcome* outcome);
    /// POST with the caller's request unchanged.
    QByteArray Post(const QNetworkRequest& request, const QByteArray& body, int timeout_ms, Outcome* outcome);

private:
    QByteArray wait(QNetworkReply* reply, int timeout_ms, Outcome* outcome);
};
