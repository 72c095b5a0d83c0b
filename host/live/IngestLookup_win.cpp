/*
 * Resolves a host name to numeric address strings with Winsock's getaddrinfo, starting Winsock
 * once per process on the first call. Each IPv4 or IPv6 result is printed with inet_ntop and
 * appended only if it is not already in the list, so the caller gets the resolver's order without
 * repeats. A failure to start, a resolver error or an empty result comes back as false with a
 * short message.
 */
#include "IngestLookup_p.h"

#include <algorithm>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace IngestLookup {

bool Addresses(const std::string& host, std::vector<std::string>* addresses, std::string* error)
{
    // Winsock before the first lookup; the process keeps it (FFmpeg starts it as well).
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        *error = "Winsock did not start";
        return false;
    }
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &results);
    if (rc != 0) {
        *error = "name lookup failed (" + std::to_string(rc) + ")";
        return false;
    }
    for (const addrinfo* entry = results; entry; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* bytes = nullptr;
        if (entry->ai_family == AF_INET)
            bytes = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        else if (entry->ai_family == AF_INET6)
            bytes = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
        // Entries of another family, or ones inet_ntop cannot print, are skipped instead of
        // failing the whole lookup.
        if (!bytes || !::inet_ntop(entry->ai_family, bytes, text, sizeof text))
            continue;
        if (std::find(addresses->begin(), addresses->end(), text) == addresses->end())
            addresses->push_back(text);
    }
    ::freeaddrinfo(results);
    if (addresses->empty()) {
        *error = "no address";
        return false;
    }
    return true;
}

} // namespace IngestLookup
