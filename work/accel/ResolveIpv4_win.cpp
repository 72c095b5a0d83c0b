#include "ResolveIpv4.h"

#include <winsock2.h>
#include <ws2tcpip.h>

QString ResolveIpv4(const QString& host, const char* port)
{
    // Winsock counts its users: this call's own start and cleanup leave whoever else uses it alone.
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return QString();
    struct Cleanup {
        ~Cleanup() { WSACleanup(); }
    } cleanup;

    ADDRINFOA hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOA* results = nullptr;
    if (getaddrinfo(host.toLocal8Bit().constData(), port, &hints, &results) != 0)
        return QString();

    QString address;
    // Only an IPv4 entry may be read as a sockaddr_in; an IPv6 entry ahead of it is passed over.
    for (const ADDRINFOA* entry = results; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr)
            continue;
        const IN_ADDR& in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        address = QStringLiteral("%1.%2.%3.%4")
                      .arg(in.S_un.S_un_b.s_b1)
                      .arg(in.S_un.S_un_b.s_b2)
                      .arg(in.S_un.S_un_b.s_b3)
                      .arg(in.S_un.S_un_b.s_b4);
        break;
    }
    freeaddrinfo(results);
    return address;
}
