#include "OneHttpRequest.h"

#include "HttpManager.h"

#include "QtCompat.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcHttp, "velmar.http")

// The declared length is the server's claim, not bytes received: reserve at most this much up front
// and let the buffer grow with what actually arrives.
static constexpr qint64 kMaxReserve = 8ll * 1024 * 1024;

QByteArray OneHttpRequest::ErrorRecord(int error)
{
    return QByteArray("{\"error\":") + QByteArray::number(error)
        + QByteArray(",\"notice\":\"") + QStringLiteral("该值为枚举QNetworkReply::NetworkError的值").toUtf8()
        + QByteArray("\"}");
}

OneHttpRequest::OneHttpRequest(QPointer<QNetworkReply> reply, int timeout_ms)
    : reply_(reply)
{
    if (!reply_)
        return;
    url_ = reply_->url().toString();
    // Certificates are verified: a failed check ends the request with the SSL error number.
    connect(reply_, &QNetworkReply::finished, this, &OneHttpRequest::HandleFinish);
    connect(reply_, &QNetworkReply::readyRead, this, &OneHttpRequest::HandleReadyRead);
    connect(reply_, QtCompat::ReplyError(), this, &OneHttpRequest::ReciveErrorEvent);
    connect(reply_, &QNetworkReply::downloadProgress, this, &OneHttpRequest::HandleDownloadProgress);
    connect(reply_, &QNetworkReply::redirected, this, &OneHttpRequest::HandleRedirected);
    connect(reply_, &QNetworkReply::sslErrors, this, &OneHttpRequest::HandleSSLErrors);
    connect(&timer_, &QTimer::timeout, this, &OneHttpRequest::TimeOutEvent);
    timer_.start(qMax(0, timeout_ms));

    // A reply that ended before we were watching it has already sent its signals.
    if (reply_->isFinished()) {
        const auto error = reply_->error();
        if (error != QNetworkReply::NoError)
            QMetaObject::invokeMethod(this, [this, error] { ReciveErrorEvent(error); }, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(this, &OneHttpRequest::HandleFinish, Qt::QueuedConnection);
    }
}

OneHttpRequest::~OneHttpRequest()
{
    timer_.disconnect();
}

QByteArray OneHttpRequest::GetResult()
{
    return result_;
}

bool OneHttpRequest::IsFinished()
{
    return finished_;
}

unsigned long long OneHttpRequest::GetIndex()
{
    return index_;
}

void OneHttpRequest::SetIndex(unsigned long long index)
{
    index_ = index;
}

void OneHttpRequest::finish(QByteArray result)
{
    result_ = std::move(result);
    finished_ = true;
    timer_.stop();
    emit Finished(result_);
}

void OneHttpRequest::HandleReadyRead()
{
    if (!reply_ || finished_)
        return;
    const QByteArray data = reply_->readAll();
    if (data.isEmpty())
        return;
    result_.append(data);
    emit ReadyRead(data);
}

void OneHttpRequest::HandleFinish()
{
    if (!reply_ || finished_)
        return; // the end was already reported (error or time-out)
    HandleReadyRead();
    finish(result_);
}

void OneHttpRequest::ReciveErrorEvent(QNetworkReply::NetworkError error)
{
    if (!reply_ || finished_)
        return;
    finish(ErrorRecord(int(error)));
}

void OneHttpRequest::TimeOutEvent()
{
    if (!reply_ || finished_)
        return;
    ReciveErrorEvent(QNetworkReply::TimeoutError);
    // Nobody will read the rest: free the connection for the requests that follow.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

void OneHttpRequest::HandleDownloadProgress(qint64 receive, qint64 total)
{
    if (!reply_)
        return;
    if (!finished_) {
        timer_.start();
        // Knowing the size, grow the body once instead of copying it at every doubling (up to the cap).
        const qint64 wanted = std::min(total, kMaxReserve);
        if (wanted > 0 && result_.capacity() < wanted)
            result_.reserve(int(wanted));
    }
    emit DownloadProgress(static_cast<quint64>(receive), static_cast<quint64>(total));
}

void OneHttpRequest::HandleRedirected(const QUrl& url)
{
    if (!reply_)
        return;
    // Queries may carry session tokens and some paths account ids: shown as the request allows.
    QNetworkRequest next = reply_->request();
    next.setUrl(url);
    qCDebug(lcHttp) << "OneHttpRequest::HandleRedirected" << HttpManager::ShownUrl(next);
}

void OneHttpRequest::HandleSSLErrors(const QList<QSslError>& errors)
{
    if (!reply_)
        return;
    qCDebug(lcHttp) << "OneHttpRequest::HandleSSLErrors" << errors;
}
