#pragma once

#include "HttpManager.h"
#include "velmar_work_export.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>

/// The platform's request layer over the process's HTTP engine (Singleton<HttpManager>): completes
/// relative API paths with the API base, waits for the answer and parses it as a JSON object.
///
/// It is never created: every operation is static and runs on the engine singleton, created on first
/// use. All calls block in the engine's nested event loop, on the thread that owns the engine.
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

    /// `url` behind `base` unless the text contains "http" (case-sensitive) anywhere.
    static QString CompleteUrl(const QString& url, const QString& base);

private:
    VelmarHttpManager() = delete;

    static QJsonObject Velmar_Block_WaitReply(QNetworkReply* reply, int timeout);
    static void HandleSSLError(QJsonObject answer, const QString& shownUrl);
    static void PreparHead(QNetworkRequest& request);
    static QJsonObject Issue(QNetworkRequest request, const QByteArray* body, int timeout);
};
