/*
 * Implements NetIO on Winsock, starting Winsock on demand in the socket-making and resolving
 * calls. It has no EINTR retry loops, and select() replaces poll(). Both wait calls bound the time
 * themselves when no socket is given, because Winsock's select fails at once then. UDP receives
 * turn connection-reset and oversize errors into kWouldBlock.
 */
#include "netio.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "netio_sockaddr_p.h"

#include <cstring>

namespace NetIO {

using detail::FromSockaddr;
using detail::ToSockaddr;

namespace {

bool WouldBlock(int e)
{
    // Covers the codes a non-blocking connect or transfer reports while not yet done.
    return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS;
}

}  // namespace

bool Startup()
{
    // The static local runs WSAStartup once, even with several threads, and every later call
    // reuses the result. Nothing calls WSACleanup.
    static const bool ok = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

Socket TcpSocket()
{
    // Calling Startup here means callers need not have called it first.
    Startup();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return s == INVALID_SOCKET ? kInvalidSocket : Socket(s);
}

Socket UdpSocket()
{
    Startup();
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return kInvalidSocket;
    // Without this a refused datagram makes every later recvfrom fail with WSAECONNRESET.
    BOOL report = FALSE;
    DWORD bytes = 0;
    // The ioctl's result is not checked; the socket is returned either way.
    WSAIoctl(s, _WSAIOW(IOC_VENDOR, 12), &report, sizeof report, nullptr, 0, &bytes, nullptr, nullptr);
    return Socket(s);
}

void Close(Socket s)
{
    if (s != kInvalidSocket)
        ::closesocket(SOCKET(s));
}

bool ShutdownWrite(Socket s)
{
    return s != kInvalidSocket && ::shutdown(SOCKET(s), SD_SEND) == 0;
}

bool SetNonBlocking(Socket s)
{
    // FIONBIO with 1 sets non-blocking mode.
    u_long on = 1;
    return ::ioctlsocket(SOCKET(s), FIONBIO, &on) == 0;
}

bool SetNoDelay(Socket s)
{
    BOOL on = TRUE;
    return ::setsockopt(SOCKET(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on),
                        sizeof on) == 0;
}

bool SetBuffers(Socket s, int receiveBytes, int sendBytes)
{
    bool ok = true;
    if (receiveBytes > 0)
        ok = ::setsockopt(SOCKET(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&receiveBytes),
                          sizeof receiveBytes) == 0 && ok;
    if (sendBytes > 0)
        ok = ::setsockopt(SOCKET(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&sendBytes),
                          sizeof sendBytes) == 0 && ok;
    return ok;
}

bool BindAny(Socket s, uint16_t port)
{
    Address any;
    any.ip = htonl(INADDR_ANY);
    any.port = port;
    return Bind(s, any);
}

bool Bind(Socket s, const Address &a)
{
    // The exclusive-use option is set for every bind, UDP included, and its result is ignored.
    const sockaddr_in sa = ToSockaddr(a);
    // Exclusive use, so that no other program can bind the same port beside us.
    BOOL on = TRUE;
    ::setsockopt(SOCKET(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on), sizeof on);
    return ::bind(SOCKET(s), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0;
}

bool Listen(Socket s, int backlog)
{
    return ::listen(SOCKET(s), backlog) == 0;
}

uint16_t LocalPort(Socket s)
{
    sockaddr_in sa;
    int len = sizeof sa;
    if (::getsockname(SOCKET(s), reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

Socket Accept(Socket listening, Address *peer)
{
    sockaddr_in sa;
    int len = sizeof sa;
    const SOCKET s = ::accept(SOCKET(listening), reinterpret_cast<sockaddr *>(&sa), &len);
    if (s == INVALID_SOCKET)
        return kInvalidSocket;
    if (peer)
        *peer = FromSockaddr(sa);
    return Socket(s);
}

bool Connect(Socket s, const Address &to, int timeoutMs)
{
    const sockaddr_in sa = ToSockaddr(to);
    // The socket always ends in blocking mode (off), whatever its mode was before.
    u_long on = 1, off = 0;
    ::ioctlsocket(SOCKET(s), FIONBIO, &on);
    int rc = ::connect(SOCKET(s), reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    // Only a pending connect is waited on; any other failure leaves rc non-zero.
    if (rc != 0 && WouldBlock(WSAGetLastError())) {
        fd_set w, e;
        FD_ZERO(&w);
        FD_ZERO(&e);
        FD_SET(SOCKET(s), &w);
        FD_SET(SOCKET(s), &e);
        // Milliseconds split into seconds and microseconds: 1500 gives {1, 500000}.
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        // A failed connect shows in the exception set, so success needs the write set alone. A
        // count of 2 (both sets) or 0 (time-out) gives -1.
        rc = (::select(0, nullptr, &w, &e, &tv) == 1 && FD_ISSET(SOCKET(s), &w)) ? 0 : -1;
    }
    ::ioctlsocket(SOCKET(s), FIONBIO, &off);
    return rc == 0;
}

long Read(Socket s, void *buffer, size_t len)
{
    // len is cut to int, as Winsock requires.
    const int n = ::recv(SOCKET(s), static_cast<char *>(buffer), int(len), 0);
    if (n >= 0)
        return long(n);
    return WouldBlock(WSAGetLastError()) ? kWouldBlock : kError;
}

long Write(Socket s, const void *data, size_t len)
{
    const int n = ::send(SOCKET(s), static_cast<const char *>(data), int(len), 0);
    if (n >= 0)
        return long(n);
    return WouldBlock(WSAGetLastError()) ? kWouldBlock : kError;
}

long ReceiveFrom(Socket s, void *buffer, size_t len, Address *from)
{
    sockaddr_in sa;
    int salen = sizeof sa;
    const int n = ::recvfrom(SOCKET(s), static_cast<char *>(buffer), int(len), 0,
                             reinterpret_cast<sockaddr *>(&sa), &salen);
    if (n >= 0) {
        if (from)
            *from = FromSockaddr(sa);
        return long(n);
    }
    const int e = WSAGetLastError();
    // A reset from an earlier refused datagram and an over-long datagram both read as "nothing
    // now", so the caller tries again. Winsock discards the rest of an over-long datagram.
    if (e == WSAECONNRESET || e == WSAEMSGSIZE)
        return kWouldBlock;
    // Any other error is sorted into would-block or a real failure.
    return WouldBlock(e) ? kWouldBlock : kError;
}

long SendTo(Socket s, const void *data, size_t len, const Address &to)
{
    const sockaddr_in sa = ToSockaddr(to);
    const int n = ::sendto(SOCKET(s), static_cast<const char *>(data), int(len), 0,
                           reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    if (n >= 0)
        return long(n);
    return WouldBlock(WSAGetLastError()) ? kWouldBlock : kError;
}

bool Wait(Socket a, Socket readB, Socket writeB, int timeoutMs, bool *aReadable, bool *bReadable,
          bool *bWritable)
{
    fd_set r, w;
    FD_ZERO(&r);
    FD_ZERO(&w);
    if (a != kInvalidSocket)
        FD_SET(SOCKET(a), &r);
    if (readB != kInvalidSocket)
        FD_SET(SOCKET(readB), &r);
    if (writeB != kInvalidSocket)
        FD_SET(SOCKET(writeB), &w);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Winsock ignores select's first argument.
    const int rc = ::select(0, &r, &w, nullptr, &tv);
    if (aReadable)
        *aReadable = rc > 0 && a != kInvalidSocket && FD_ISSET(SOCKET(a), &r);
    if (bReadable)
        *bReadable = rc > 0 && readB != kInvalidSocket && FD_ISSET(SOCKET(readB), &r);
    if (bWritable)
        *bWritable = rc > 0 && writeB != kInvalidSocket && FD_ISSET(SOCKET(writeB), &w);
    if (rc < 0 && a == kInvalidSocket && readB == kInvalidSocket && writeB == kInvalidSocket)
        ::Sleep(DWORD(timeoutMs));  // select() without sockets fails at once on Winsock
    return rc >= 0;
}

bool WaitMany(WaitItem *items, size_t count, int timeoutMs)
{
    // FD_SETSIZE on Winsock bounds the count (64 by default); callers stay well below it.
    fd_set r, w;
    FD_ZERO(&r);
    FD_ZERO(&w);
    // Records whether any set is non-empty; select with empty sets fails at once.
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
        if (items[i].socket == kInvalidSocket)
            continue;
        if (items[i].wantRead) {
            FD_SET(SOCKET(items[i].socket), &r);
            any = true;
        }
        if (items[i].wantWrite) {
            FD_SET(SOCKET(items[i].socket), &w);
            any = true;
        }
    }
    // With nothing to wait on, the call just sleeps for the time-out and reports success.
    if (!any) {
        ::Sleep(DWORD(timeoutMs));
        for (size_t i = 0; i < count; ++i)
            items[i].readable = items[i].writable = false;
        return true;
    }
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int rc = ::select(0, &r, &w, nullptr, &tv);
    for (size_t i = 0; i < count; ++i) {
        // On time-out or error, every item is not ready.
        const bool valid = rc > 0 && items[i].socket != kInvalidSocket;
        items[i].readable = valid && items[i].wantRead && FD_ISSET(SOCKET(items[i].socket), &r);
        items[i].writable = valid && items[i].wantWrite && FD_ISSET(SOCKET(items[i].socket), &w);
    }
    return rc >= 0;
}

bool Resolve(const char *host, uint32_t *ip)
{
    Startup();
    if (!host || !*host)
        return false;
    // Only the first address of the result is used.
    const hostent *h = ::gethostbyname(host);
    if (!h || h->h_addrtype != AF_INET || !h->h_addr_list[0])
        return false;
    // h_addr_list holds network-order bytes, as Address expects.
    std::memcpy(ip, h->h_addr_list[0], sizeof *ip);
    return true;
}

}  // namespace NetIO
