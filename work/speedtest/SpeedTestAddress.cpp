/*
 * Validates node addresses from speed test answers before they go into a URL. NodeAuthority uses
 * the brackets and the number of colons to choose between an IPv6 literal, a host with a port and
 * a bare host name. The helpers check labels, names and ports character by character, and IPv6
 * literals through QHostAddress.
 */
#include "SpeedTestAddress_p.h"

#include <QHostAddress>
#include <QStringList>

namespace {

bool IsLabel(const QStringRef& label)
{
    if (label.isEmpty() || label.size() > 63)
        return false;
    for (const QChar c : label) {
        const ushort u = c.unicode();
        // ASCII only, so '.', '/', '@', '%' and non-Latin letters all fail.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool IsHostName(const QString& name)
{
    if (name.isEmpty() || name.size() > 253)
        return false;
    // Empty parts are kept, so "a..b", or a name with a leading or trailing dot, fails on an empty
    // label.
    const QVector<QStringRef> labels = name.splitRef(QLatin1Char('.'));
    for (const QStringRef& label : labels) {
        if (!IsLabel(label))
            return false;
    }
    return true;
}

bool IsPort(const QString& text)
{
    // At most five digits, checked before toInt, so "00080" passes as 80 while "0" and "65536"
    // fail the range.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

/// "[literal]" for an IPv6 literal without a zone (a zone is local to this computer and has no
/// place in an answer); empty otherwise.
QString BracketedIpv6(const QString& literal)
{
    QHostAddress address;
    if (!address.setAddress(literal) || address.protocol() != QAbstractSocket::IPv6Protocol
        || !address.scopeId().isEmpty() || literal.contains(QLatin1Char('%')))
        return QString();
    // toString gives the compressed form, so "0:0:0:0:0:0:0:1" becomes "[::1]".
    return QLatin1Char('[') + address.toString() + QLatin1Char(']');
}

} // namespace

namespace SpeedTestAddress {

QString NodeAuthority(const QString& text, bool allow_port)
{
    if (text.startsWith(QLatin1Char('['))) {
        // Example: "[::1]:8080" has close 4, host "[::1]" and rest ":8080".
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return QString();
        const QString host = BracketedIpv6(text.mid(1, close - 1));
        const QString rest = text.mid(close + 1);
        if (host.isEmpty())
            return QString();
        if (rest.isEmpty())
            return host;
        if (!allow_port || !rest.startsWith(QLatin1Char(':')) || !IsPort(rest.mid(1)))
            return QString();
        return host + rest;
    }
    const int colons = text.count(QLatin1Char(':'));
    // Two or more colons without brackets can only be a bare IPv6 literal, so no port is looked
    // for.
    if (colons > 1)
        return BracketedIpv6(text);
    if (colons == 1) {
        const int colon = text.indexOf(QLatin1Char(':'));
        if (!allow_port || !IsHostName(text.left(colon)) || !IsPort(text.mid(colon + 1)))
            return QString();
        return text;
    }
    return IsHostName(text) ? text : QString();
}

bool IsDnsLabel(const QString& text)
{
    // The whole text is checked as one label, so any dot makes it fail.
    return IsLabel(QStringRef(&text));
}

} // namespace SpeedTestAddress
