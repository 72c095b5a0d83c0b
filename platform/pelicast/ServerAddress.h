#pragma once

#include <QHostAddress>
#include <QString>

/// The IPv4 address this computer offers phones, and what it was chosen from (for the log).
struct ServerAddress {
    QHostAddress address;
    QString interfaceName; // empty when the setting named an address
    QString how;           // "setting", "interface setting", "first interface", "no interface"
};

/// Chooses the address from the setting: an IPv4 address is taken as it stands; an interface name
/// gives that interface's first IPv4 address; empty (or a name that matches nothing, which is
/// logged by the caller through `how`) gives the first interface that is up, running, not loopback
/// and has an IPv4 address. With no such interface at all, loopback (reachable from this computer
/// only).
ServerAddress ChooseServerAddress(const QString& setting);

/// A loopback port free right now (0 when none): for a private listener that cannot report the port
/// it was given with 0, such as FFmpeg's listen mode.
quint16 FreeLoopbackPort();
