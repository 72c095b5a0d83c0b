#include "HttpManager.h"

#include "BlockingWaits.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

HttpManager::HttpManager()
    : net_access_(new QNetworkAccessManager())
    , alive_(std::make_shared<bool>(true))
{
}

HttpManager::~HttpManager()
{
    // Waits still on the stack return the error record once control comes back to them.
    *alive_ = false;
    for (QEventLoop* loop : qAsConst(waits_))
        loop->quit();
    waits_.clear();
    delete net_access_;
}

QString HttpManager::ShownUrl(const QNetworkRequest& request)
{
    constexpr QUrl::FormattingOptions hidden = QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment;
    if (request.attribute(kSecretPathAttribute).toBool())
        return request.url().toString(hidden | QUrl::RemovePath) + QStringLiteral("/...");
    return request.url().toString(hidden);
}

QNetworkReply* HttpManager::issue(const QNetworkRequest& request, const QByteArray* body)
{
    QMutexLocker locker(&issue_lock_);
    QNetworkReply* reply = body ? net_access_->post(request, *body) : net_access_->get(request);
    // Qt's network thread reads ahead of the body's reader at most this far: what it holds stays
    // bounded while this thread is busy, and its pieces reuse warm memory instead of fresh pages
    // (on a 100 MB body, about a quarter fewer page faults).
    if (reply)
        reply->setReadBufferSize(kReadAhead);
    return reply;
}

static QNetworkRequest followingRequest(const QString& url)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

QByteArray HttpManager::Base_Get(QString url, int timeout_ms)
{
    return Block_WaitReply(issue(followingRequest(url), nullptr), timeout_ms);
}

QByteArray HttpManager::Base_Get(QNetworkRequest request, int timeout_ms)
{
    return Block_WaitReply(issue(request, nullptr), timeout_ms);
}

QByteArray HttpManager::Base_Post(QString url, QString content_type, QByteArray body, int timeout_ms)
{
    QNetworkRequest request = followingRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, content_type);
    return Block_WaitReply(issue(request, &body), timeout_ms);
}

QByteArray HttpManager::Base_Post(QNetworkRequest request, QByteArray body, int timeout_ms)
{
    return Block_WaitReply(issue(request, &body), timeout_ms);
}

QByteArray HttpManager::Block_WaitReply(QNetworkReply* reply, int timeout_ms)
{
    if (!reply)
        return QByteArray();

    // Counted for the whole wait, whichever way it returns.
    const BlockingWaits::Scope counted;
    QPointer<QNetworkReply> guarded(reply);
    OneHttpRequest request(guarded, timeout_ms);
    const std::shared_ptr<bool> alive = alive_;

    if (!request.IsFinished()) {
        // Each wait has its own loop, so it ends on its own reply or its own time-out only; a wait
        // nested inside this one must return before this one can, whatever order they end in.
        QEventLoop loop;
        connect(&request, &OneHttpRequest::Finished, &loop, &QEventLoop::quit);
        // Backstop one second after the request's own timer.
        QTimer backstop;
        backstop.setSingleShot(true);
        connect(&backstop, &QTimer::timeout, &loop, [&loop, &guarded, &request] {
            if (request.IsFinished()) {
                // The reply ended in time; this wait only could not return yet because an event loop
                // started inside it (another wait, a modal dialog) is still running above it on the
                // stack. It returns the reply's result as soon as that loop ends.
                qCDebug(lcHttp) << "HttpManager::Block_WaitReply backstop reached after the reply ended";
                return;
            }
            qDebug().noquote() << QStringLiteral("请求已超时，却没有返回, %1, %2")
                                      .arg(QStringLiteral("HttpManager::Block_WaitReply"),
                                           guarded ? ShownUrl(guarded->request()) : QString());
            loop.quit();
        });
        backstop.start(qMax(0, timeout_ms) + 1000);
        waits_.insert(&loop);
        loop.exec();
        if (!*alive)
            return OneHttpRequest::ErrorRecord(QNetworkReply::OperationCanceledError); // manager is gone
        waits_.remove(&loop);
    }

    const QByteArray result = request.IsFinished() ? request.GetResult()
                                                   : OneHttpRequest::ErrorRecord(QNetworkReply::TimeoutError);
    if (guarded) {
        guarded->disconnect(&request);
        if (!guarded->isFinished())
            guarded->abort();
        guarded->deleteLater();
    }
    return result;
}

QPointer<HttpCall> HttpManager::Send(const QNetworkRequest& request, const QByteArray* body, int timeout_ms,
                                     QObject* context, HttpCall::Done done)
{
    if (!context)
        return nullptr;
    // The reply is a child of the access manager: when the engine goes first, the reply ends with
    // "operation canceled" and the call reports that.
    return QPointer<HttpCall>(new HttpCall(issue(request, body), timeout_ms, context, std::move(done)));
}

unsigned long long HttpManager::GetIndex()
{
    if (next_index_ >= kIndexLimit)
        next_index_ = 0;
    return next_index_++;
}

QPointer<OneHttpRequest> HttpManager::DownloadFile(QString url, int)
{
    QPointer<QNetworkReply> reply(issue(followingRequest(url), nullptr));
    auto* request = new OneHttpRequest(reply, 10000);
    request->SetIndex(GetIndex());
    // The table key is drawn separately from the request's own index.
    downloads_.insert(GetIndex(), request);
    connect(request, &OneHttpRequest::Finished, this, &HttpManager::HandleDownloadFinished, Qt::DirectConnection);
    // A caller may delete the request before the end: the reply then drains what is left instead of
    // stalling at the read-ahead limit with its connection held.
    if (reply) {
        QPointer<OneHttpRequest> watcher(request);
        QNetworkReply* raw = reply.data();
        connect(raw, &QNetworkReply::readyRead, raw, [raw, watcher] {
            if (!watcher)
                raw->skip(raw->bytesAvailable());
        });
    }
    return QPointer<OneHttpRequest>(request);
}

void HttpManager::HandleDownloadFinished()
{
    // The request belongs to the caller; the manager only forgets it (and any that are gone).
    auto* finished = qobject_cast<OneHttpRequest*>(sender());
    for (auto it = downloads_.begin(); it != downloads_.end();) {
        if (it.value().isNull() || it.value() == finished)
            it = downloads_.erase(it);
        else
            ++it;
    }
}

QNetworkAccessManager* HttpManager::GetNetAccess()
{
    return net_access_;
}
