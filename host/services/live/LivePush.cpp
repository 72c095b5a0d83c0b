/*
 * Checks a StartLive answer field by field and keeps its push details only when every check
 * passes. Parse reads the status first, then ParseAppUrl splits the url with SplitAuthority,
 * IsUsableHost and IsUsableApp, then the key and the optional tunnel are checked, and finally each
 * built address is measured against kMaxUrlLength. Any failure sets one of the fixed messages
 * below. The caller's LivePush is written only at the very end, so a failed Parse leaves it
 * unchanged.
 */
#include "LivePush.h"

#include "JsonReaders.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kUnusableUrl = QStringLiteral("平台给出的推流地址不可用");
const QString kUnusableKey = QStringLiteral("平台给出的推流密钥不可用");
const QString kUnusableTunnel = QStringLiteral("平台给出的隧道地址不可用");
const QString kTooLong = QStringLiteral("平台给出的推流地址过长");

/// Letters, digits and "-._~": the characters that mean the same, unescaped, to every URL reader.
bool IsSafeText(const QString& text)
{
    // Compiled once and shared by every call. The anchors make the whole text match, and "+"
    // refuses empty text.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._~-]+$"));
    return safe.match(text).hasMatch();
}

/// A host name or dotted IPv4 address, or an IPv6 address without its brackets (no zone).
bool IsUsableHost(const QString& host, bool bracketed)
{
    if (host.isEmpty() || host.size() > LivePush::kMaxHostLength)
        return false;
    if (bracketed) {
        static const QRegularExpression v6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
        return v6.match(host).hasMatch() && QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
    }
    // The first and last characters must be alphanumeric, so "-a" and "a." fail while "a" passes.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    return name.match(host).hasMatch();
}

/// "host", "host:port", "[v6]" or "[v6]:port"; `port` keeps its value when none is given, and
/// `portRequired` refuses the forms without one.
bool SplitAuthority(const QString& authority, bool portRequired, QString* host, int* port)
{
    QString portText;
    bool hasPort = false;
    bool bracketed = false;
    if (authority.startsWith(QLatin1Char('['))) {
        // The first "]" closes the host. Anything after it must be empty or start with ":", so
        // "[::1]x" is refused.
        const int close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        *host = authority.mid(1, close - 1);
        bracketed = true;
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return false;
        hasPort = !after.isEmpty();
        portText = after.mid(1);
    } else {
        const QStringList parts = authority.split(QLatin1Char(':'));
        // An unbracketed IPv6 address such as "a:b:c" splits into three parts and is refused here.
        if (parts.size() > 2)
            return false;
        *host = parts.at(0);
        hasPort = parts.size() == 2;
        portText = parts.value(1);
    }
    // The host is already stored when this check fails, which lets ParseAppUrl report an overlong
    // host as kTooLong.
    if (!IsUsableHost(*host, bracketed) || (portRequired && !hasPort))
        return false;
    if (!hasPort)
        return true;
    // Allowing at most five digits keeps toInt within range. The bound below still refuses "0" and
    // "99999".
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(portText).hasMatch())
        return false;
    *port = portText.toInt();
    return *port > 0 && *port < 65536;
}

/// The application: one or two safe segments. FFmpeg's RTMP client takes at most two segments as
/// the application and the rest as the stream name, OBS takes all but the last: with one or two,
/// both read the same application and the same key.
bool IsUsableApp(const QString& app)
{
    if (app.isEmpty())
        return false;
    const QStringList segments = app.split(QLatin1Char('/'));
    if (segments.size() > 2)
        return false;
    for (const QString& segment : segments) {
        // The safe-text pattern accepts "." and "..", so they are refused by name.
        if (!IsSafeText(segment) || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

/// Reads "rtmp://<authority>/<app>" (the scheme in any case).
bool ParseAppUrl(const QString& text, QString* host, int* port, QString* app, QString* error)
{
    const QString scheme = QStringLiteral("rtmp://");
    if (!text.startsWith(scheme, Qt::CaseInsensitive)) {
        *error = kUnusableUrl;
        return false;
    }
    const QString rest = text.mid(scheme.size());
    const int slash = rest.indexOf(QLatin1Char('/'));
    if (slash <= 0 || !SplitAuthority(rest.left(slash), false, host, port)) {
        *error = host->size() > LivePush::kMaxHostLength ? kTooLong : kUnusableUrl;
        return false;
    }
    *app = rest.mid(slash + 1);
    if (!IsUsableApp(*app)) {
        *error = kUnusableUrl;
        return false;
    }
    // Checked after IsUsableApp, so an app that is both malformed and long reports kUnusableUrl.
    if (app->size() > LivePush::kMaxAppLength) {
        *error = kTooLong;
        return false;
    }
    return true;
}

} // namespace

bool LivePush::Parse(const QJsonObject& answer, LivePush* push, QString* error)
{
    // An "error" member means the transport failed, and its number goes into the message.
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
    // A url without a port keeps the default 1935 in out.port.
    if (!ParseAppUrl(GetJsonString(p, QStringLiteral("url"), QString()), &out.host, &out.port, &out.app, error))
        return false;
    out.key = GetJsonString(p, QStringLiteral("key"), QString());
    if (out.key.size() < kMinKeyLength || out.key.size() > kMaxKeyLength || !IsSafeText(out.key)) {
        *error = kUnusableKey;
        return false;
    }
    const QString tunnel = GetJsonString(p, QStringLiteral("tunnel"), QString());
    // A tunnel is optional, but a given one must name a port. Without one, tunnelHost stays empty.
    if (!tunnel.isEmpty() && !SplitAuthority(tunnel, true, &out.tunnelHost, &out.tunnelPort)) {
        *error = kUnusableTunnel;
        return false;
    }
    out.appUrl = QStringLiteral("rtmp://%1:%2/%3").arg(UrlHost(out.host)).arg(out.port).arg(out.app);
    // Both the direct address and the tunnel address must fit.
    if (out.Url().size() > kMaxUrlLength
        || (!out.tunnelHost.isEmpty() && out.UrlVia(out.tunnelHost, out.tunnelPort).size() > kMaxUrlLength)) {
        *error = kTooLong;
        return false;
    }
    *push = out;
    return true;
}

QString LivePush::UrlVia(const QString& viaHost, int viaPort) const
{
    // The two-argument arg fills %3 and %4 together.
    return QStringLiteral("rtmp://%1:%2/%3/%4").arg(UrlHost(viaHost)).arg(viaPort).arg(app, key);
}

QString LivePush::UrlHost(const QString& host)
{
    // Names and IPv4 addresses cannot contain ":", so only IPv6 hosts get brackets.
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

QString LivePush::Shown(const QString& text, const QString& key)
{
    QString shown = text;
    // An empty key leaves the text unchanged.
    if (!key.isEmpty())
        shown.replace(key, QStringLiteral("****"));
    return shown;
}
