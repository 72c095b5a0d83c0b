#include "rdpurl.h"

#include "netio.h"

#include <cstdlib>

bool RDPUrl::Parse(const char *url)
{
    *this = RDPUrl();
    if (!url)
        return false;
    const std::string text(url);

    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    scheme = text.substr(0, colon);

    if (text.compare(colon + 1, 2, "//") != 0)
        return false;
    const size_t authStart = colon + 3;
    // The authority ends at the first '/', '?' or '#', or at the end of the text.
    size_t authEnd = text.find_first_of("/?#", authStart);
    if (authEnd == std::string::npos)
        authEnd = text.size();
    authority = text.substr(authStart, authEnd - authStart);
    if (authority.empty())
        return false;

    const size_t portColon = authority.find(':');
    if (portColon == std::string::npos) {
        host = authority;
        port = "1935";
    } else {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    // Capping the port at five digits keeps strtol clear of long digit runs; the range check then
    // rejects 0 and values such as 99999.
    if (host.empty() || port.empty() || port.size() > 5
        || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long portValue = std::strtol(port.c_str(), nullptr, 10);
    if (portValue < 1 || portValue > 65535)
        return false;

    std::string tail = text.substr(authEnd);  // "/path?query#fragment", any part may be missing
    const size_t hash = tail.find('#');
    if (hash != std::string::npos) {
        fragment = tail.substr(hash + 1);
        tail.erase(hash);
    }
    const size_t question = tail.find('?');
    if (question != std::string::npos) {
        query = tail.substr(question + 1);
        tail.erase(question);
    }
    path = tail;

    hostIsIpv4 = NetIO::ParseIpv4(host, nullptr);
    if (hostIsIpv4) {
        rest = text.substr(authEnd);
        if (!rest.empty() && rest[0] == '/')
            rest.erase(0, 1);
    } else {
        rest = text.substr(authStart);
    }
    return true;
}

unsigned short RDPUrl::PortNumber() const
{
    // Meaningful only after a successful Parse; after a failed one port is empty and this yields
    // 0.
    return static_cast<unsigned short>(std::strtol(port.c_str(), nullptr, 10));
}
