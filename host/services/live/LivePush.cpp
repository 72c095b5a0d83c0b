#include "LivePush.h"

#include "JsonReaders.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace {

/// A stream key goes into the path of an RTMP address: letters, digits and "-._~" only, so that
/// it can never change where the address points.
bool IsUsableKey(const QString& key)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._~-]{1,256}$"));
    return allowed.match(key).hasMatch();
}

bool SplitHostPort(const QString& text, QString* host, int* port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    *port = text.mid(colon + 1).toInt(&ok);
    *host = text.left(colon);
    return ok && *port > 0 && *port < 65536;
}

} // namespace

bool LivePush::Parse(const QJsonObject& answer, LivePush* push, QString* error)
{
    if (answer.contains(QLatin1String("error"))) {
        *error = QStringLiteral("无法连接平台（网络错误 %1）").arg(GetJsonInt(answer, QStringLiteral("error"), -1));
        return false;
    }
    const int code = GetJsonInt(answer, QStringLiteral("code"), -1);
    if (code != 0) {
        const QString msg = GetJsonString(answer, QStringLiteral("msg"), QString());
        *error = QStringLiteral("平台拒绝开播（%1）").arg(msg.isEmpty() ? QString::number(code) : msg);
        return false;
    }
    const QJsonObject data = GetJsonObject(answer, QStringLiteral("data"), QJsonObject());
    const QJsonObject p = GetJsonObject(data, QStringLiteral("push"), QJsonObject());
    LivePush out;
    out.roomId = GetJsonInt(data, QStringLiteral("roomId"), 0);
    out.videoId = GetJsonString(data, QStringLiteral("videoId"), QString());
    out.publishUrl = GetJsonInt(data, QStringLiteral("publishUrl"), 0);
    out.appUrl = GetJsonString(p, QStringLiteral("url"), QString());
    out.key = GetJsonString(p, QStringLiteral("key"), QString());
    const QUrl url(out.appUrl, QUrl::StrictMode);
    out.host = url.host();
    out.port = url.port(1935);
    out.app = url.path().mid(1);
    if (!url.isValid() || url.scheme() != QLatin1String("rtmp") || out.host.isEmpty() || out.app.isEmpty()
        || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        *error = QStringLiteral("平台给出的推流地址不可用");
        return false;
    }
    if (!IsUsableKey(out.key)) {
        *error = QStringLiteral("平台给出的推流密钥不可用");
        return false;
    }
    const QString tunnel = GetJsonString(p, QStringLiteral("tunnel"), QString());
    if (!tunnel.isEmpty() && !SplitHostPort(tunnel, &out.tunnelHost, &out.tunnelPort)) {
        *error = QStringLiteral("平台给出的隧道地址不可用");
        return false;
    }
    out.appUrl = QStringLiteral("rtmp://%1:%2/%3").arg(out.host).arg(out.port).arg(out.app);
    *push = out;
    return true;
}

QString LivePush::UrlVia(const QString& viaHost, int viaPort) const
{
    return QStringLiteral("rtmp://%1:%2/%3/%4").arg(viaHost).arg(viaPort).arg(app, key);
}

QString LivePush::Shown(const QString& url, const QString& key)
{
    QString shown = url;
    if (!key.isEmpty())
        shown.replace(key, QStringLiteral("****"));
    return shown;
}
