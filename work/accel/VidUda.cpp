#include "VidUda.h"

#include "AccelLog_p.h"
#include "JsonReaders.h"
#include "LogManager.h"
#include "ResolveIpv4.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarHttpManager.h"
#include "VidUdaSettings.h"
#include "VidUdaSigning.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrl>

namespace {

constexpr int kTimeoutMs = 10000;

/// `value` as a JSON string literal, quotes included, escaped by QJsonDocument: whatever the text
/// holds, it stays one string value.
QByteArray JsonString(const QString& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2); // ["..."] -> "..."
}

/// The compact "/session/create" body. QJsonObject would sort the members; the service is sent them
/// in its documented order, so the object is put together here from escaped values.
QByteArray SessionBody(const QString& appId, const QString& srcIp, const QString& dstIp, const QString& sessionId)
{
    return "{\"sessionInfo\":{\"appId\":" + JsonString(appId) + ",\"protocol\":\"tcp\",\"srcIp\":" + JsonString(srcIp)
        + ",\"dstIp\":" + JsonString(dstIp) + ",\"dstPort\":\"1935\",\"sessionId\":" + JsonString(sessionId) + "}}";
}

} // namespace

VidUda::VidUda()
    : address_(VidUdaSettings::Address())
    , account_id_(VidUdaSettings::AccountId())
    , app_id_(VidUdaSettings::AppId())
{
    const QString timeStamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    signature_ = VidUdaSigning::Signature(account_id_, VidUdaSettings::AuthToken(), timeStamp);
    authorization_ = VidUdaSigning::Authorization(account_id_, timeStamp);
}

VidUda::~VidUda() = default;

QString VidUda::GetFastIp(QString rtmpUrl, QString sessionId)
{
    QString host = rtmpUrl;
    if (host.contains(QLatin1String("rtmp://")))
        host = host.mid(7);
    const int slash = host.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        host = host.left(slash);

    const QString dstIp = ResolveIpv4(host, "1935");
    if (dstIp.isEmpty()) {
        qCInfo(lcVelmarAccel).noquote() << QStringLiteral("目标域名转IP失败！") << host;
        return QString();
    }
    return CreateSession(VelmarBaseDataCenter::login_ip_, dstIp, sessionId);
}

QString VidUda::CreateSession(QString srcIp, QString dstIp, QString sessionId)
{
    // The trace shows the body as sent, except for the app id.
    qCDebug(lcVelmarAccel).noquote() << "VidUda::CreateSession"
                                     << SessionBody(QStringLiteral("<app id>"), srcIp, dstIp, sessionId);
    const QJsonObject answer =
        GetResult(QStringLiteral("/session/create"), SessionBody(app_id_, srcIp, dstIp, sessionId));

    const QJsonObject resp = GetJsonObject(answer, QStringLiteral("resp"), QJsonObject());
    if (resp.isEmpty())
        return QString();

    const QString code = GetJsonString(resp, QStringLiteral("respCode"), QString());
    if (code != QLatin1String("000000")) {
        qCInfo(lcVelmarAccel).noquote() << "SDN error :" << code;
        Singleton<LogManager>::Instance(true)->ToFile(
            "%s", QStringLiteral("快传 error : %1").arg(code).toLocal8Bit().constData());
        return QString();
    }

    session_id_ = GetJsonString(resp, QStringLiteral("sessionId"), QString());
    const int routeSize = GetJsonInt(resp, QStringLiteral("routeSize"), -1);
    QJsonObject route;
    if (routeSize > 1) {
        const QJsonArray routes = GetJsonArray(resp, QStringLiteral("routes"), QJsonArray());
        if (!routes.isEmpty())
            route = routes.first().toObject();
    } else if (routeSize == 1) {
        route = GetJsonObject(resp, QStringLiteral("routes"), QJsonObject());
    } else {
        return QString();
    }

    const QString ip = GetJsonString(route, QStringLiteral("srcApIp"), QString());
    const QString port = GetJsonString(route, QStringLiteral("srcApPort"), QString());
    // Half an address is no access point: the stream goes the usual way instead.
    if (ip.isEmpty() || port.isEmpty())
        return QString();
    return ip + QLatin1Char(':') + port;
}

QJsonObject VidUda::GetResult(QString path, QByteArray body)
{
    const QString base = QStringLiteral("http://") + address_ + QStringLiteral("/2017-03-28/Accounts/");
    const QUrl url(base + account_id_ + path + QStringLiteral("?sig=") + signature_);
    // The account id in the path and the signature in the query are credentials: the trace names neither.
    qCDebug(lcVelmarAccel).noquote() << "VidUda::GetResult POST" << base + QStringLiteral("<account>") + path
            + QStringLiteral("?sig=<hidden>");

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", authorization_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json;charset=utf-8"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(VelmarHttpManager::kSecretPathAttribute, true);
    return VelmarHttpManager::Velmar_Post(request, body, kTimeoutMs);
}
