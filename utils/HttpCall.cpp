#include "HttpCall.h"

#include "OneHttpRequest.h"

#include <QNetworkReply>

HttpCall::HttpCall(QNetworkReply* reply, int timeout_ms, QObject* context, Done done)
    : QObject(context)
    , reply_(reply)
    , done_(std::move(done))
{
    request_ = new OneHttpRequest(reply_, timeout_ms);
    request_->setParent(this);
    // Queued, so the callback always comes from the event loop: an answer that is there at once (an
    // error found while issuing) still reaches the caller after Send has returned.
    connect(request_, &OneHttpRequest::Finished, this, &HttpCall::HandleFinished, Qt::QueuedConnection);
    if (reply_) {
        // The engine going first takes its replies with it: the call then ends as cancelled.
        connect(reply_, &QObject::destroyed, this,
                [this] { HandleFinished(OneHttpRequest::ErrorRecord(QNetworkReply::OperationCanceledError)); },
                Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            this, [this] { HandleFinished(OneHttpRequest::ErrorRecord(QNetworkReply::ProtocolUnknownError)); },
            Qt::QueuedConnection);
    }
}

HttpCall::~HttpCall()
{
    Release();
}

void HttpCall::Release()
{
    if (!reply_)
        return;
    QNetworkReply* reply = reply_.data();
    reply_.clear();
    reply->disconnect(request_);
    reply->disconnect(this);
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

void HttpCall::HandleFinished(const QByteArray& result)
{
    if (ended_)
        return;
    ended_ = true;
    Release();
    Done done = std::move(done_);
    done_ = nullptr;
    deleteLater();
    if (done)
        done(result);
}

void HttpCall::Cancel()
{
    if (ended_)
        return;
    ended_ = true;
    done_ = nullptr;
    Release();
    deleteLater();
}

void HttpCall::Cancel(QPointer<HttpCall>& call)
{
    if (call)
        call->Cancel();
    call.clear();
}
