#pragma once

#include "HttpCall.h"
#include "OneHttpRequest.h"
#include "Singleton.h"
#include "velmar_utils_export.h"

#include <QMap>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>

class QEventLoop;

/// The process's HTTP engine. Send issues a request and returns at once; its answer comes to a
/// callback (HttpCall). The blocking Base_* forms wait in a nested event loop (other events go on
/// being handled meanwhile) and return the body or the error record: they serve callers outside the
/// hosts, whose windows must never run inside such a wait. Downloads are asynchronous.
/// The manager belongs to the thread that created it: issue and wait on that thread only.
class VELMAR_UTILS_EXPORT HttpManager : public QObject, public Singleton<HttpManager> {
    Q_OBJECT
public:
    /// Request attribute (bool): the URL's path carries a secret (an account id), so traces and log
    /// lines about the request show its scheme, host and port only. The query is never shown anyway.
    static constexpr QNetworkRequest::Attribute kSecretPathAttribute =
        QNetworkRequest::Attribute(QNetworkRequest::User + 1);

    HttpManager();
    ~HttpManager() override;

    /// How a request's address may appear in a trace or a log line: without query, user info and
    /// fragment, and with the path replaced by "/..." when the request carries kSecretPathAttribute.
    static QString ShownUrl(const QNetworkRequest& request);

    /// GET with redirects followed; time-out in milliseconds.
    QByteArray Base_Get(QString url, int timeout_ms);
    /// GET with the caller's request used unchanged.
    QByteArray Base_Get(QNetworkRequest request, int timeout_ms);
    /// POST of `body` with the given Content-Type, redirects followed.
    QByteArray Base_Post(QString url, QString content_type, QByteArray body, int timeout_ms);
    QByteArray Base_Post(QNetworkRequest request, QByteArray body, int timeout_ms);

    /// Issues `request` (a POST of `*body`, or a GET when `body` is null) and returns at once. `done`
    /// gets the body or the error record ({"error": n}: 4 after `timeout_ms` without progress, 5
    /// when the engine goes first) exactly once, from `context`'s event loop, unless the call is
    /// cancelled or `context` is destroyed first. Null only without a context. See HttpCall.
    QPointer<HttpCall> Send(const QNetworkRequest& request, const QByteArray* body, int timeout_ms, QObject* context,
                            HttpCall::Done done);

    /// Asynchronous GET. The request object is the caller's: it stays valid after Finished and the
    /// caller deletes it. The time-out is 10,000 ms of silence; the integer argument is not used.
    QPointer<OneHttpRequest> DownloadFile(QString url, int unused);

    QNetworkAccessManager* GetNetAccess();

protected:
    /// Waits for a reply issued on this manager's access manager. Ends on the reply's own end, its
    /// time-out, or the manager's destruction (error record 5). The reply is released afterwards.
    QByteArray Block_WaitReply(QNetworkReply* reply, int timeout_ms);
    unsigned long long GetIndex();

private:
    static constexpr unsigned long long kIndexLimit = 18446744073709551614ull;
    /// Bytes the network layer may hold for a reply of this manager before they are read.
    static constexpr qint64 kReadAhead = 1024 * 1024;

    void HandleDownloadFinished();
    QNetworkReply* issue(const QNetworkRequest& request, const QByteArray* body);

    QNetworkAccessManager* net_access_;
    QMap<unsigned long long, QPointer<OneHttpRequest>> downloads_;
    unsigned long long next_index_ = 0;
    QMutex issue_lock_;
    QSet<QEventLoop*> waits_;
    std::shared_ptr<bool> alive_;

    friend class HttpManagerTest;
};
