/*
 * Splits an rtmp or rtmps URL into scheme, host, port and path, and rebuilds URLs from them:
 * WithHost puts a resolved address in the host's place, TcUrl keeps the name with the application
 * part of the path. Parse resets the object first and returns false on anything it does not
 * accept. IPv6 hosts are stored without brackets, and InUrl adds them back.
 */
#include "RtmpTarget.h"

#include <QHostAddress>

namespace {

QString InUrl(const QString& host)
{
    // Any colon means an IPv6 address here, since Parse refuses a colon in an unbracketed host.
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

} // namespace

bool RtmpTarget::Parse(const QString& url)
{
    *this = RtmpTarget();
    const int sep = url.indexOf(QStringLiteral("://"));
    if (sep <= 0)
        return false;
    scheme = url.left(sep).toLower();
    if (scheme != QLatin1String("rtmp") && scheme != QLatin1String("rtmps"))
        return false;
    const QString rest = url.mid(sep + 3);
    int end = rest.indexOf(QLatin1Char('/'));
    if (end < 0)
        end = rest.size();
    const QString authority = rest.left(end);
    path = rest.mid(end);
    if (authority.contains(QLatin1Char('@')) || authority.contains(QLatin1Char('?'))
        || authority.contains(QLatin1Char('#')))
        return false;
    QString portText;
    bool hasPort = false;
    if (authority.startsWith(QLatin1Char('['))) {
        const int close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return false;
        hasPort = !after.isEmpty();
        portText = after.mid(1);
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    } else {
        const int colon = authority.indexOf(QLatin1Char(':'));
        host = colon < 0 ? authority : authority.left(colon);
        hasPort = colon >= 0;
        // Without a colon this is the whole authority, but hasPort is false, so it is never read.
        portText = authority.mid(colon + 1);
        if (host.contains(QLatin1Char(':')))
            return false;
    }
    if (host.isEmpty())
        return false;
    if (hasPort) {
        bool ok = false;
        port = portText.toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return false;
    } else {
        port = scheme == QLatin1String("rtmps") ? 443 : 1935;
    }
    return true;
}

bool RtmpTarget::HostIsNumeric() const
{
    return !QHostAddress(host).isNull();
}

QString RtmpTarget::WithHost(const QString& address) const
{
    return QStringLiteral("%1://%2:%3%4").arg(scheme, InUrl(address)).arg(port).arg(path);
}

QString RtmpTarget::TcUrl() const
{
    return QStringLiteral("%1://%2:%3/%4").arg(scheme, InUrl(host)).arg(port).arg(FfmpegApp(path));
}

QString RtmpTarget::FfmpegApp(const QString& path)
{
    const int query = path.indexOf(QLatin1Char('?'));
    if (query >= 0 && path.indexOf(QStringLiteral("slist="), query) >= 0)
        return path.mid(1, query - 1);
    if (path.startsWith(QStringLiteral("/ondemand/")))
        return QStringLiteral("ondemand");
    const QString next = path.mid(1);
    const int first = next.indexOf(QLatin1Char('/'));
    if (first < 0)
        return QString();
    // A second "/" makes the first two segments the application, unless a ":" comes before it
    // (an "mp4:..." stream name).
    const int colon = next.indexOf(QLatin1Char(':'), first + 1);
    const int second = next.indexOf(QLatin1Char('/'), first + 1);
    // Examples: /live/key gives live, /app/inst/key gives app/inst, /app/mp4:a/b gives app, and
    // /key gives an empty application.
    if (second < 0 || (colon >= 0 && colon < second))
        return next.left(first);
    return next.left(second);
}
