/*
 * Turns platform API calls into HTTP requests on the shared HttpManager engine and returns each
 * answer as a JSON object. The blocking calls all end in Issue, which sends through the engine's
 * access manager and waits in the engine's blocking wait. Send hands the same prepared request to
 * the engine's asynchronous send instead. Both paths pass the reply bytes through ReadAnswer, so
 * parsing and error logging are the same either way.
 */
#include "VelmarHttpManager.h"

#include "ApiLog_p.h"
#include "JsonReaders.h"
#include "LogManager.h"
#include "VelmarBaseDataCenter.h"

#include <QJsonDocument>
#include <QNetworkReply>

QString VelmarHttpManager::CompleteUrl(const QString& url, const QString& base)
{
    // Any url containing "http" is kept as it is; otherwise base is prefixed with no separator
    // added, so "/v1/info" under base B becomes B followed by "/v1/info".
    return url.contains(QLatin1String("http")) ? url : base + url;
}

QNetworkRequest VelmarHttpManager::RequestFor(const QString& url, const QString& base)
{
    // TolerantMode makes QUrl correct common mistakes, such as unencoded spaces, instead of
    // rejecting the text.
    return QNetworkRequest(QUrl(CompleteUrl(url, base), QUrl::TolerantMode));
}

QJsonObject VelmarHttpManager::Run(const VelmarRequest& request)
{
    // The body is passed only for a POST; the body field of a GET request is ignored.
    return Issue(request.request, request.post ? &request.body : nullptr, request.timeout_ms);
}

QPointer<HttpCall> VelmarHttpManager::Send(const VelmarRequest& request, QObject* context, Answer done)
{
    // A copy is needed because the caller's request is const and PreparHead takes a mutable
    // request.
    QNetworkRequest prepared = request.request;
    PreparHead(prepared);
    const QString shownUrl = ShownUrl(prepared);
    qCDebug(lcVelmarApi) << (request.post ? "POST" : "GET") << shownUrl << "(async)";
    HttpManager* engine = Singleton<HttpManager>::Instance(true);
    return engine->Send(prepared, request.post ? &request.body : nullptr, request.timeout_ms, context,
                        [shownUrl, done = std::move(done)](const QByteArray& bytes) {
                            const QJsonObject answer = ReadAnswer(bytes, shownUrl);
                            if (done)
                                done(answer);
                        });
}

QJsonObject VelmarHttpManager::ReadAnswer(const QByteArray& bytes, const QString& shownUrl)
{
    // Bytes that are not valid JSON, or JSON that is not an object, give an empty object.
    const QJsonObject answer = QJsonDocument::fromJson(bytes).object();
    HandleSSLError(answer, shownUrl);
    return answer;
}

QJsonObject VelmarHttpManager::Velmar_Get(QString url, int timeout)
{
    return Velmar_Get(RequestFor(url, VelmarBaseDataCenter::http_base_url_), timeout);
}

QJsonObject VelmarHttpManager::Velmar_Get(QNetworkRequest request, int timeout)
{
    return Issue(std::move(request), nullptr, timeout);
}

QJsonObject VelmarHttpManager::Velmar_Post(QString url, QByteArray body, QString contentType, int timeout)
{
    QNetworkRequest request = RequestFor(url, VelmarBaseDataCenter::http_base_url_);
    // Only the url form sets Content-Type; the request form sends the headers exactly as given.
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return Velmar_Post(std::move(request), std::move(body), timeout);
}

QJsonObject VelmarHttpManager::Velmar_Post(QNetworkRequest request, QByteArray body, int timeout)
{
    // body is a by-value parameter, so its address stays valid for the whole blocking Issue.
    return Issue(std::move(request), &body, timeout);
}

QJsonObject VelmarHttpManager::Velmar_Download_Get(QString url, int timeout)
{
    // This differs from Velmar_Get only in the base, so relative paths go under the download base
    // address.
    return Velmar_Get(RequestFor(url, VelmarBaseDataCenter::download_base_url_), timeout);
}

void VelmarHttpManager::PreparHead(QNetworkRequest&)
{
}

QJsonObject VelmarHttpManager::Issue(QNetworkRequest request, const QByteArray* body, int timeout)
{
    PreparHead(request);
    HttpManager* engine = Singleton<HttpManager>::Instance(true);
    const QString shownUrl = ShownUrl(request);
    qCDebug(lcVelmarApi) << (body ? "POST" : "GET") << shownUrl;
    QNetworkReply* reply = body ? engine->GetNetAccess()->post(request, *body) : engine->GetNetAccess()->get(request);
    // The engine is a plain HttpManager, not one of ours: its protected wait is reached through a
    // member pointer named in this class, which is how a derived class may call it on another object.
    QByteArray (HttpManager::*wait)(QNetworkReply*, int) = &VelmarHttpManager::Block_WaitReply;
    return ReadAnswer((engine->*wait)(reply, timeout), shownUrl);
}

void VelmarHttpManager::HandleSSLError(QJsonObject answer, const QString& shownUrl)
{
    // Answers without an "error" member are not logged.
    if (!answer.contains(QLatin1String("error")))
        return;
    const int error = GetJsonInt(answer, QStringLiteral("error"), -1);
    // A failed handshake is reported, never answered by falling back to plain http: the session token
    // would travel in the clear from then on.
    if (error == QNetworkReply::SslHandshakeFailedError) {
        Singleton<LogManager>::Instance(true)->ToFile("VelmarHttpManager::HandleSSLError SSL handshake failed with %s",
                                                      shownUrl.toLocal8Bit().constData());
    } else {
        Singleton<LogManager>::Instance(true)->ToFile("VelmarHttpManager::Issue error %d with %s", error,
                                                      shownUrl.toLocal8Bit().constData());
    }
}
