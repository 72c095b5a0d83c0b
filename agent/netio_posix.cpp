/*
 * Implements NetIO with BSD sockets and poll(). Every byte-count call retries on EINTR and sorts
 * other failures into kWouldBlock or kError. Datagram calls pass MSG_DONTWAIT, so they never block
 * whatever mode the socket is in. Sends use MSG_NOSIGNAL, so a closed peer gives kError instead of
 * SIGPIPE.
 */
#include "netio.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "netio_sockaddr_p.h"

namespace NetIO {

using detail::FromSockaddr;
using detail::ToSockaddr;

namespace {

bool WouldBlock(int e)
{
    // EINPROGRESS counts too, as reported by a non-blocking connect.
    return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS;
}

}  // namespace

bool Startup()
{
    // POSIX sockets need no start-up.
    return true;
}

Socket TcpSocket()
{
    // SOCK_CLOEXEC keeps the socket out of programs started by exec.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? kInvalidSocket : Socket(fd);
}

Socket UdpSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd < 0 ? kInvalidSocket : Socket(fd);
}

void Close(Socket s)
{
    if (s != kInvalidSocket)
        ::close(int(s));
}

bool ShutdownWrite(Socket s)
{
    return s != kInvalidSocket && ::shutdown(int(s), SHUT_WR) == 0;
}

bool SetNonBlocking(Socket s)
{
    const int flags = ::fcntl(int(s), F_GETFL, 0);
    return flags >= 0 && ::fcntl(int(s), F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SetNoDelay(Socket s)
{
    int on = 1;
    return ::setsockopt(int(s), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool SetBuffers(Socket s, int receiveBytes, int sendBytes)
{
    bool ok = true;
    // A size of zero or less leaves that buffer unchanged. Both sizes are always tried, and the
    // result is false if either one fails.
    if (receiveBytes > 0)
        ok = ::setsockopt(int(s), SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes) == 0 && ok;
    if (sendBytes > 0)
        ok = ::setsockopt(int(s), SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes) == 0 && ok;
    return ok;
}

bool BindAny(Socket s, uint16_t port)
{
    Address any;
    // Address wants network order; INADDR_ANY is converted the same way as any other address.
    any.ip = htonl(INADDR_ANY);
    any.port = port;
    return Bind(s, any);
}

bool Bind(Socket s, const Address &a)
{
    const sockaddr_in sa = ToSockaddr(a);
    return ::bind(int(s), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0;
}

bool Listen(Socket s, int backlog)
{
    return ::listen(int(s), backlog) == 0;
}

uint16_t LocalPort(Socket s)
{
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    // 0 doubles as the failure value.
    if (::getsockname(int(s), reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

Socket Accept(Socket listening, Address *peer)
{
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    // Returns at once only when the listening socket is non-blocking. The accepted socket is
    // close-on-exec.
    const int fd = ::accept4(int(listening), reinterpret_cast<sockaddr *>(&sa), &len, SOCK_CLOEXEC);
    if (fd < 0)
        return kInvalidSocket;
    if (peer)
        *peer = FromSockaddr(sa);
    return Socket(fd);
}

bool Connect(Socket s, const Address &to, int timeoutMs)
{
    const sockaddr_in sa = ToSockaddr(to);
    const int flags = ::fcntl(int(s), F_GETFL, 0);
    ::fcntl(int(s), F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(int(s), reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    // An immediate success (rc 0) skips the wait.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{int(s), POLLOUT, 0};
        // poll returns 0 on time-out, which becomes rc -1 below.
        rc = ::poll(&p, 1, timeoutMs);
        if (rc == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(int(s), SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err == 0 ? 0 : -1;
        } else {
            rc = -1;
        }
    }
    ::fcntl(int(s), F_SETFL, flags);
    return rc == 0;
}

long Read(Socket s, void *buffer, size_t len)
{
    for (;;) {
        const ssize_t n = ::recv(int(s), buffer, len, 0);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        return WouldBlock(errno) ? kWouldBlock : kError;
    }
}

long Write(Socket s, const void *data, size_t len)
{
    for (;;) {
        const ssize_t n = ::send(int(s), data, len, MSG_NOSIGNAL);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        return WouldBlock(errno) ? kWouldBlock : kError;
    }
}

long ReceiveFrom(Socket s, void *buffer, size_t len, Address *from)
{
    sockaddr_in sa;
    socklen_t salen = sizeof sa;
    for (;;) {
        // salen is not reset between retries, but every path that loops again received nothing.
        const ssize_t n = ::recvfrom(int(s), buffer, len, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&sa), &salen);
        if (n >= 0) {
            if (from)
                *from = FromSockaddr(sa);
            return long(n);
        }
        if (errno == EINTR)
            continue;
        // A refused earlier datagram (ICMP) is reported here; it is not a socket failure.
        if (errno == ECONNREFUSED)
            continue;
        // Each remaining errno is sorted here, with would-block codes apart from real failures.
        return WouldBlock(errno) ? kWouldBlock : kError;
    }
}

long SendTo(Socket s, const void *data, size_t len, const Address &to)
{
    const sockaddr_in sa = ToSockaddr(to);
    for (;;) {
        const ssize_t n = ::sendto(int(s), data, len, MSG_DONTWAIT | MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        return WouldBlock(errno) ? kWouldBlock : kError;
    }
}

bool Wait(Socket a, Socket readB, Socket writeB, int timeoutMs, bool *aReadable, bool *bReadable,
          bool *bWritable)
{
    // At most three entries, packed in order. ia, ir and iw record where each given socket landed,
    // or -1.
    pollfd fds[3];
    int n = 0, ia = -1, ir = -1, iw = -1;
    if (a != kInvalidSocket) {
        fds[n] = {int(a), POLLIN, 0};
        ia = n++;
    }
    if (readB != kInvalidSocket) {
        fds[n] = {int(readB), POLLIN, 0};
        ir = n++;
    }
    if (writeB != kInvalidSocket) {
        fds[n] = {int(writeB), POLLOUT, 0};
        iw = n++;
    }
    const int rc = ::poll(fds, nfds_t(n), timeoutMs);
    // Errors and hang-ups count as ready, so the caller's next Read or Write reports them.
    const short errs = POLLERR | POLLHUP | POLLNVAL;
    if (aReadable)
        *aReadable = rc > 0 && ia >= 0 && (fds[ia].revents & (POLLIN | errs));
    if (bReadable)
        *bReadable = rc > 0 && ir >= 0 && (fds[ir].revents & (POLLIN | errs));
    if (bWritable)
        *bWritable = rc > 0 && iw >= 0 && (fds[iw].revents & (POLLOUT | errs));
    // An interrupted poll is not a wait error; it returns true with every flag false.
    return rc >= 0 || errno == EINTR;
}

bool WaitMany(WaitItem *items, size_t count, int timeoutMs)
{
    // Up to 16 sockets use the stack array; more use a heap array freed on return.
    pollfd small[16];
    std::unique_ptr<pollfd[]> large;
    pollfd *fds = small;
    if (count > 16) {
        large.reset(new pollfd[count]);
        fds = large.get();
    }
    for (size_t i = 0; i < count; ++i) {
        // poll skips a negative fd and leaves its revents 0.
        fds[i].fd = items[i].socket == kInvalidSocket ? -1 : int(items[i].socket);
        fds[i].events = short((items[i].wantRead ? POLLIN : 0) | (items[i].wantWrite ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    const int rc = ::poll(fds, nfds_t(count), timeoutMs);
    const short errs = POLLERR | POLLHUP | POLLNVAL;
    for (size_t i = 0; i < count; ++i) {
        // On time-out or error every item reads as not ready.
        const short r = rc > 0 ? fds[i].revents : 0;
        items[i].readable = items[i].wantRead && (r & (POLLIN | errs));
        items[i].writable = items[i].wantWrite && (r & (POLLOUT | errs));
    }
    return rc >= 0 || errno == EINTR;
}

bool Resolve(const char *host, uint32_t *ip)
{
    if (!host || !*host)
        return false;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // The socket type hint avoids one result per type. Only the first address is used.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &result) != 0 || !result)
        return false;
    *ip = reinterpret_cast<const sockaddr_in *>(result->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(result);
    return true;
}

}  // namespace NetIO
