#pragma once

#include "velmar_utils_export.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>

class OneHttpRequest;
class QNetworkReply;

/// One asynchronous request of the HTTP engine (HttpManager::Send), owned by the caller's context
/// object: it is the context's child, so it dies with the caller and aborts its reply then.
///
/// Its callback runs exactly once, on the context's thread and from its event loop (never from
/// inside Send), with the body or the engine's error record; or never, when the call was cancelled
/// or the context went first. The call deletes itself after its callback has returned.
class VELMAR_UTILS_EXPORT HttpCall : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QByteArray& result)>;

    ~HttpCall() override;

    /// The callback will not run; the reply is aborted and the call deleted (later). Safe on a call
    /// that has ended.
    void Cancel();
    /// Cancels `call` if it still runs and clears the pointer.
    static void Cancel(QPointer<HttpCall>& call);

private:
    friend class HttpManager;
    HttpCall(QNetworkReply* reply, int timeout_ms, QObject* context, Done done);
    void HandleFinished(const QByteArray& result);
    void Release();

    QPointer<QNetworkReply> reply_;
    OneHttpRequest* request_ = nullptr; ///< child
    Done done_;
    bool ended_ = false;
};
