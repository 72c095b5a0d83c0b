#pragma once

// Settings of the phone-mirroring receiver, in the user's settings of the product
// (QSettings: organisation "Velmar", application "Pelicast"). Read at each StartServer().

#include <QSettings>
#include <QString>

namespace PelicastSettings {

/// Organisation and application of the QSettings holding the keys below.
inline QString Organisation()
{
    return QStringLiteral("Velmar");
}
inline QString Application()
{
    return QStringLiteral("Pelicast");
}

/// The address phones push to: an IPv4 address ("192.168.1.20") or an interface name ("eth0");
/// empty = the first interface that is up, not loopback and has an IPv4 address.
constexpr char kAddressKey[] = "ServerAddress";
/// TCP port of the server; 0 = any free port (the URL tells which).
constexpr char kPortKey[] = "ServerPort";
constexpr int kDefaultPort = 1935;
/// Application path of the URL (one path element), before the stream key.
constexpr char kAppPathKey[] = "AppPath";

inline QString AddressKey()
{
    return QString::fromLatin1(kAddressKey);
}
inline QString PortKey()
{
    return QString::fromLatin1(kPortKey);
}
inline QString AppPathKey()
{
    return QString::fromLatin1(kAppPathKey);
}
inline QString DefaultAppPath()
{
    return QStringLiteral("live");
}

/// Stores where the next StartServer() listens: a program that offers the server on one chosen
/// address only (the tests and the demo: "127.0.0.1", port 0).
inline void StoreListenAddress(const QString& address, int port)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, Organisation(), Application());
    settings.setValue(AddressKey(), address);
    settings.setValue(PortKey(), port);
    settings.sync();
}

} // namespace PelicastSettings
