/*
 * Picks the IPv4 address offered to phones by trying, in turn, a literal address from the setting,
 * that setting as an interface name, and then the first usable interface, with loopback as the
 * last resort; also finds a free loopback port for a private listener.
 */
#include "ServerAddress.h"

#include <QNetworkInterface>
#include <QTcpServer>

namespace {

// Returns the null address when the interface has no IPv4 entry, which callers test with isNull()
// to move on to the next choice.
QHostAddress FirstIPv4(const QNetworkInterface& nic)
{
    const auto entries = nic.addressEntries();
    for (const QNetworkAddressEntry& entry : entries) {
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            return entry.ip();
    }
    return QHostAddress();
}

} // namespace

ServerAddress ChooseServerAddress(const QString& setting)
{
    const QString wanted = setting.trimmed();
    QHostAddress literal;
    // An IPv6 literal parses but fails the protocol test, so it falls through and is tried as an
    // interface name.
    if (!wanted.isEmpty() && literal.setAddress(wanted) && literal.protocol() == QAbstractSocket::IPv4Protocol)
        return {literal, QString(), QStringLiteral("setting")};

    if (!wanted.isEmpty()) {
        const QNetworkInterface nic = QNetworkInterface::interfaceFromName(wanted);
        const QHostAddress ip = nic.isValid() ? FirstIPv4(nic) : QHostAddress();
        if (!ip.isNull())
            return {ip, nic.name(), QStringLiteral("interface setting")};
    }

    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nic : all) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const QHostAddress ip = FirstIPv4(nic);
        if (!ip.isNull())
            return {ip, nic.name(),
                    wanted.isEmpty() ? QStringLiteral("first interface")
                                     : QStringLiteral("first interface (setting matched nothing)")};
    }
    return {QHostAddress(QHostAddress::LocalHost), QString(), QStringLiteral("no interface")};
}

quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick. The probe is closed when it goes out of scope on return, so the
    // port is only known to have been free at that moment.
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.serverPort();
}
