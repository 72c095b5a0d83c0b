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
#include <QHostAddress>
#include <QHostInfo>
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

/// One RequestFastIp under way: its name lookup, then its request to the service (a child). Deleting
/// it cancels both; it deletes itself once its callback has run.
class VidUdaFastIpCall : public QObject {
    Q_OBJECT
public:
    VidUdaFastIpCall(QObject* context, VidUda* client, const QString& host, const QString& sessionId,
                     VidUda::FastIpDone done)
        : QObject(context)
        , client_(client)
        , host_(host)
        , session_id_(sessionId)
        , done_(std::move(done))
    {
    }

    /// Hands `accessPoint` to the caller, once.
    void Finish(const QString& accessPoint)
    {
        VidUda::FastIpDone done = std::move(done_);
        done_ = nullptr;
        deleteLater();
        if (done)
            done(accessPoint);
    }

public slots:
    // A slot rather than a functor: Qt 5 drops a functor's storage without freeing it when its
    // context goes before the lookup ends, while a slot's queued call simply lapses.
    void HandleLookup(const QHostInfo& info);

private:
    QPointer<VidUda> client_;
    QString host_;
    QString session_id_;
    VidUda::FastIpDone done_;
};

namespace {

/// The first IPv4 address among `addresses` in dotted form, as ResolveIpv4 picks it; empty when
/// there is none (an IPv6 address is never read as one).
QString FirstIpv4(const QList<QHostAddress>& addresses)
{
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    }
    return QString();
}

} // namespace

QString VidUda::IngestHost(const QString& rtmpUrl)
{
    QString host = rtmpUrl;
    if (host.contains(QLatin1String("rtmp://")))
        host = host.mid(7);
    const int slash = host.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        host = host.left(slash);
    return host;
}

QString VidUda::GetFastIp(QString rtmpUrl, QString sessionId)
{
    const QString host = IngestHost(rtmpUrl);
    const QString dstIp = ResolveIpv4(host, "1935");
    if (dstIp.isEmpty()) {
        qCInfo(lcVelmarAccel).noquote() << QStringLiteral("目标域名转IP失败！") << host;
        return QString();
    }
    return CreateSession(VelmarBaseDataCenter::login_ip_, dstIp, sessionId);
}

QPointer<QObject> VidUda::RequestFastIp(const QString& rtmpUrl, const QString& sessionId, QObject* context,
                                        FastIpDone done)
{
    const QString host = IngestHost(rtmpUrl);
    auto* call = new VidUdaFastIpCall(context, this, host, sessionId, std::move(done));
    // QHostInfo resolves on a thread of its own: a resolver that never answers holds that thread,
    // never the caller's. Its answer comes from the call's event loop.
    QHostInfo::lookupHost(host, call, SLOT(HandleLookup(QHostInfo)));
    return call;
}

void VidUdaFastIpCall::HandleLookup(const QHostInfo& info)
{
    const QString dstIp = info.error() == QHostInfo::NoError ? FirstIpv4(info.addresses()) : QString();
    if (dstIp.isEmpty()) {
        qCInfo(lcVelmarAccel).noquote() << QStringLiteral("目标域名转IP失败！") << host_;
        Finish(QString());
        return;
    }
    if (!client_) {
        Finish(QString());
        return;
    }
    const QPointer<VidUda> client = client_;
    VelmarHttpManager::Send(client->SessionRequest(VelmarBaseDataCenter::login_ip_, dstIp, session_id_), this,
                            [this, client](const QJsonObject& answer) {
                                Finish(client ? client->ReadSession(answer) : QString());
                            });
}

QString VidUda::CreateSession(QString srcIp, QString dstIp, QString sessionId)
{
    return ReadSession(VelmarHttpManager::Run(SessionRequest(srcIp, dstIp, sessionId)));
}

VelmarRequest VidUda::SessionRequest(const QString& srcIp, const QString& dstIp, const QString& sessionId) const
{
    // The trace shows the body as sent, except for the app id.
    qCDebug(lcVelmarAccel).noquote() << "VidUda::CreateSession"
                                     << SessionBody(QStringLiteral("<app id>"), srcIp, dstIp, sessionId);
    return Request(QStringLiteral("/session/create"), SessionBody(app_id_, srcIp, dstIp, sessionId));
}

QString VidUda::ReadSession(const QJsonObject& answer)
{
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

VelmarRequest VidUda::Request(const QString& path, const QByteArray& body) const
{
    const QString base = QStringLiteral("http://") + address_ + QStringLiteral("/2017-03-28/Accounts/");
    const QUrl url(base + account_id_ + path + QStringLiteral("?sig=") + signature_);
    // The account id in the path and the signature in the query are credentials: the trace names neither.
    qCDebug(lcVelmarAccel).noquote() << "VidUda::Request POST" << base + QStringLiteral("<account>") + path
            + QStringLiteral("?sig=<hidden>");

    VelmarRequest out;
    out.request = QNetworkRequest(url);
    out.request.setRawHeader("Accept", "application/json");
    out.request.setRawHeader("Authorization", authorization_);
    out.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json;charset=utf-8"));
    out.request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    out.request.setAttribute(VelmarHttpManager::kSecretPathAttribute, true);
    out.body = body;
    out.post = true;
    out.timeout_ms = kTimeoutMs;
    return out;
}

#include "VidUda.moc"
