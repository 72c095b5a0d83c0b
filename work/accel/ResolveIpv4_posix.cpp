#include "ResolveIpv4.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

QString ResolveIpv4(const QString& host, const char* port)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.toLocal8Bit().constData(), port, &hints, &results) != 0)
        return QString();

    QString address;
    // Only an IPv4 entry may be read as a sockaddr_in; an IPv6 entry ahead of it is passed over.
    for (const addrinfo* entry = results; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr)
            continue;
        const auto* bytes = reinterpret_cast<const unsigned char*>(
            &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
        address = QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
        break;
    }
    freeaddrinfo(results);
    return address;
}
