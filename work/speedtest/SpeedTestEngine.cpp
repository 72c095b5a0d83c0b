#include "SpeedTestEngine_p.h"

#include <QThread>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcSpeedTest, "velmar.speedtest", QtInfoMsg)

namespace {

QNetworkRequest Following(const QString& url)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

} // namespace

QString SpeedTestEngine::Outcome::Reason() const
{
    if (too_large)
        return QStringLiteral("应答过大（超过%1 KiB）").arg(kAnswerLimit / 1024);
    if (!finished || error == QNetworkReply::TimeoutError)
        return QStringLiteral("请求超时");
    if (status != 0 && (status < 200 || status >= 300))
        return QStringLiteral("HTTP %1").arg(status);
    return QStringLiteral("网络错误 %1").arg(int(error));
}

QByteArray SpeedTestEngine::Get(const QString& url, int timeout_ms, Outcome* outcome)
{
    return Get(Following(url), timeout_ms, outcome);
}

QByteArray SpeedTestEngine::Get(const QNetworkRequest& request, int timeout_ms, Outcome* outcome)
{
    return wait(GetNetAccess()->get(request), timeout_ms, outcome);
}

QByteArray SpeedTestEngine::Post(const QString& url, const QString& content_type, const QByteArray& body,
                                 int timeout_ms, Outcome* outcome)
{
    QNetworkRequest request = Following(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, content_type);
    return Post(request, body, timeout_ms, outcome);
}

QByteArray SpeedTestEngine::Post(const QNetworkRequest& request, const QByteArray& body, int timeout_ms,
                                 Outcome* outcome)
{
    return wait(GetNetAccess()->post(request, body), timeout_ms, outcome);
}

QByteArray SpeedTestEngine::wait(QNetworkReply* reply, int timeout_ms, Outcome* outcome)
{
    *outcome = Outcome();
    QMetaObject::Connection watch;
    QMetaObject::Connection limit;
    qint64 received = 0;
    if (reply) {
        // Connected before the wait's own handlers, so the outcome is read before the wait ends.
        watch = QObject::connect(reply, &QNetworkReply::finished, reply, [reply, outcome] {
            outcome->finished = true;
            outcome->error = reply->error();
            outcome->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        });
        // Also ahead of the wait's reader, which takes everything available at each readyRead: what
        // is available here is what arrived since the last one.
        limit = QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, outcome, &received] {
            received += reply->bytesAvailable();
            const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
            if (received > kAnswerLimit || (declared.isValid() && declared.toLongLong() > kAnswerLimit)) {
                outcome->too_large = true;
                qCDebug(lcSpeedTest) << "SpeedTestEngine: reply body over" << kAnswerLimit << "bytes, aborted";
                reply->abort();
            }
        });
    }
    // The thread's owner may ask it to end (a window closed mid-test): the request is dropped then,
    // and the wait ends as a failed transfer within a tenth of a second.
    QTimer interruption;
    if (reply) {
        interruption.setInterval(kInterruptionCheckMs);
        QObject::connect(&interruption, &QTimer::timeout, reply, [reply] {
            if (QThread::currentThread()->isInterruptionRequested() && !reply->isFinished())
                reply->abort();
        });
        interruption.start();
    }
    QByteArray result = Block_WaitReply(reply, timeout_ms);
    interruption.stop();
    QObject::disconnect(watch); // `outcome` and `received` are the caller's and go with it
    QObject::disconnect(limit);
    if (reply && !outcome->finished)
        outcome->error = QNetworkReply::TimeoutError; // the wait gave up before the reply ended
    return result;
}
