/*
 * Gives the loopback bind and the IPv4 text conversions to both platform files.
 */
#include "netio.h"

#include <cstdio>
#include <cstring>

namespace NetIO {

bool BindLoopback(Socket s, uint16_t port)
{
    Address loopback;
    ParseIpv4("127.0.0.1", &loopback.ip);
    loopback.port = port;
    return Bind(s, loopback);
}

std::string IpText(uint32_t ip)
{
    // The bytes are read in memory order, which for a network-order value is the dotted order: the
    // first byte gives the first number.
    const auto *b = reinterpret_cast<const unsigned char *>(&ip);
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

bool ParseIpv4(const std::string &text, uint32_t *ip)
{
    unsigned char bytes[4];
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        const size_t start = pos;
        unsigned value = 0;
        // At most three digits per part, so "1.2.3.0256" stops after "025" and fails on the
        // leftover "6". Leading zeros such as "01" are accepted.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3)
            value = value * 10 + unsigned(text[pos++] - '0');
        if (pos == start || value > 255)
            return false;
        bytes[part] = static_cast<unsigned char>(value);
    }
    if (pos != text.size())
        return false;
    // A null ip only validates the text.
    if (ip) {
        uint32_t v;
        static_assert(sizeof v == sizeof bytes, "four bytes");
        std::memcpy(&v, bytes, sizeof v);
        *ip = v;
    }
    return true;
}

}  // namespace NetIO
