#pragma once

#include "HttpManager.h"
#include "VelmarRequest.h"
#include "velmar_work_export.h"

#include <functional>

#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>

/// The platform's request layer over the process's HTTP engine (Singleton<HttpManager>): completes
/// relative API paths with the API base, waits for the answer and parses it as a JSON object.
///
/// It is never created: every operation is static and runs on the engine singleton, created on first
/// use, on the thread that owns the engine. Send returns at once and delivers the answer to a
/// callback; every other call blocks in the engine's nested event loop.
/// The answer is the body parsed as a JSON object, the engine's error record {"error": n, ...} when
/// the transport failed, or an empty object for a body that is not a JSON object.
class VELMAR_WORK_EXPORT VelmarHttpManager : public HttpManager {
public:
    // kSecretPathAttribute (HttpManager's) marks a request whose path carries an account id.

    /// GETs `url`, put behind VelmarBaseDataCenter::http_base_url_ unless it contains "http".
    static QJsonObject Velmar_Get(QString url, int timeout);
    /// GETs the request as given.
    static QJsonObject Velmar_Get(QNetworkRequest request, int timeout);
    /// POSTs `body` with the Content-Type `contentType` to `url`, completed as for Velmar_Get.
    static QJsonObject Velmar_Post(QString url, QByteArray body, QString contentType, int timeout);
    /// POSTs `body` with the request as given.
    static QJsonObject Velmar_Post(QNetworkRequest request, QByteArray body, int timeout);
    /// GETs `url`, put behind VelmarBaseDataCenter::download_base_url_ unless it contains "http".
    static QJsonObject Velmar_Download_Get(QString url, int timeout);

    using Answer = std::function<void(const QJsonObject& answer)>;

    /// Sends `request` and waits for the answer.
    static QJsonObject Run(const VelmarRequest& request);
    /// Sends `request` and returns at once; `done` gets the answer exactly once from `context`'s event
    /// loop, unless the call is cancelled (HttpCall::Cancel) or `context` is destroyed first.
    static QPointer<HttpCall> Send(const VelmarRequest& request, QObject* context, Answer done);

    /// The request Velmar_Get / Velmar_Post would send for a relative or full `url`.
    static QNetworkRequest RequestFor(const QString& url, const QString& base);

    /// `url` behind `base` unless the text contains "http" (case-sensitive) anywhere.
    static QString CompleteUrl(const QString& url, const QString& base);

private:
    VelmarHttpManager() = delete;

    static void HandleSSLError(QJsonObject answer, const QString& shownUrl);
    static void PreparHead(QNetworkRequest& request);
    static QJsonObject Issue(QNetworkRequest request, const QByteArray* body, int timeout);
    /// What both forms do with an answer's bytes: parsed, and a transport failure logged.
    static QJsonObject ReadAnswer(const QByteArray& bytes, const QString& shownUrl);
};
