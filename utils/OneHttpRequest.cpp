#include "OneHttpRequest.h"

#include "HttpManager.h"

#include "QtCompat.h"

#include <QLoggingCategory>
#include <QMetaMethod>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcHttp, "velmar.http")

// The declared length is the server's claim, not bytes received: reserve at most this much up front
// and let the buffer grow with what actually arrives.
static constexpr qint64 kMaxReserve = 8ll * 1024 * 1024;
// The largest body a QByteArray holds (Qt 5: 2 GiB less its header and terminator).
static constexpr qint64 kMaxBody = std::numeric_limits<int>::max() - 64;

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
    // With the headers in, the body can be sized before its first byte (Qt reports progress at most
    // every 100 ms, too late for a fast transfer).
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        if (reply_ && !finished_)
            reserveFor(reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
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
    static const QMetaMethod readyReadSignal = QMetaMethod::fromSignal(&OneHttpRequest::ReadyRead);
    // A reply reports what it holds (QIODevice's contract for sequential devices), so each read is
    // sized exactly: no scratch array, no growth of the body past what arrived.
    for (;;) {
        if (!reply_ || finished_)
            return;
        const qint64 available = reply_->bytesAvailable();
        if (available <= 0)
            return;
        if (available > kMaxBody - result_.size()) {
            // More than one array can hold: an error, rather than a cut body reported as complete.
            qCDebug(lcHttp) << "OneHttpRequest::HandleReadyRead body too large"
                            << HttpManager::ShownUrl(reply_->request());
            ReciveErrorEvent(QNetworkReply::UnknownContentError);
            if (reply_) {
                reply_->disconnect(this);
                reply_->abort();
            }
            return;
        }
        const int old = result_.size();
        makeRoom(old + int(available));
        if (!isSignalConnected(readyReadSignal)) {
            // Nobody takes the pieces (a blocking wait): the bytes go straight to the end of the
            // body, one copy out of the reply's buffer.
            result_.resize(old + int(available));
            const qint64 got = reply_->read(result_.data() + old, available);
            result_.resize(old + int(std::max<qint64>(got, 0)));
            if (got <= 0)
                return;
            continue;
        }
        const QByteArray data = reply_->read(available);
        if (!data.isEmpty()) {
            result_.append(data);
            emit ReadyRead(data);
        }
        return; // a listener may have deleted this request
    }
}

void OneHttpRequest::reserveFor(qint64 declared)
{
    // Knowing the size, grow the body once instead of copying it at every doubling (up to the cap).
    const qint64 wanted = std::min(declared, kMaxReserve);
    if (wanted > 0 && result_.capacity() < wanted)
        result_.reserve(int(wanted));
}

void OneHttpRequest::makeRoom(int needed)
{
    if (needed <= result_.capacity())
        return;
    // Doubling, as QByteArray would, but never past the declared length once that much is needed:
    // the claim is trusted only up to twice what has arrived.
    qint64 capacity = std::min(2 * qint64(needed), kMaxBody);
    const qint64 declared = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (declared >= needed)
        capacity = std::min(capacity, declared);
    result_.reserve(int(capacity));
}

void OneHttpRequest::HandleFinish()
{
    if (!reply_ || finished_)
        return; // the end was already reported (error or time-out)
    HandleReadyRead();
    if (finished_)
        return; // the rest could not be held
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
        reserveFor(total);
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
