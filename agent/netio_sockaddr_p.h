#pragma once

// Address <-> sockaddr_in, shared by the POSIX and Winsock files. Include after the platform's
// socket header (it provides sockaddr_in, htons and ntohs).
#include "netio.h"

#include <cstring>

namespace NetIO {
namespace detail {

inline sockaddr_in ToSockaddr(const Address &a)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = a.ip;
    sa.sin_port = htons(a.port);
    return sa;
}

inline Address FromSockaddr(const sockaddr_in &sa)
{
    Address a;
    a.ip = sa.sin_addr.s_addr;
    a.port = ntohs(sa.sin_port);
    return a;
}

}  // namespace detail
}  // namespace NetIO
