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
        bool too_large = false;                              ///< the body passed kAnswerLimit and was cut off
        bool Ok() const
        {
            return finished && !too_large && error == QNetworkReply::NoError && status >= 200 && status < 300;
        }
        /// Why a request that is not Ok failed, for an error text ("HTTP 503", "网络错误 1", "请求超时",
        /// "应答过大（超过64 KiB）").
        QString Reason() const;
    };

    /// The most a reply body may hold, in bytes (decoded). The services answer a few lines or a
    /// small JSON object, the nodes a short status; a reply that declares or sends more is aborted
    /// at once and fails as too large (its body is then the engine's error record).
    static constexpr qint64 kAnswerLimit = 64 * 1024;
    /// How often a wait looks whether its thread was asked to end, ms.
    static constexpr int kInterruptionCheckMs = 100;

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
