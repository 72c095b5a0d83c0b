#pragma once
// The agent's sockets behind one small interface: TCP listening/accepting/reading/writing, UDP
// datagrams, readiness waits and IPv4 name resolution. netio_posix.cpp and netio_win.cpp
// implement it; CMake picks one. All sockets handed out here are IPv4.

#include "Udplane_export.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace NetIO {

using Socket = intptr_t;
constexpr Socket kInvalidSocket = -1;

/// An IPv4 endpoint; `ip` in network byte order, `port` in host byte order.
struct Address {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const Address &o) const { return ip == o.ip && port == o.port; }
    bool operator!=(const Address &o) const { return !(*this == o); }
};

/// Result codes of Read/Write/ReceiveFrom besides a byte count.
constexpr long kWouldBlock = -1;
constexpr long kError = -2;

/// Once per process before any socket (Winsock start-up); true when sockets can be used.
UDPLANE_EXPORT bool Startup();

UDPLANE_EXPORT Socket TcpSocket();
UDPLANE_EXPORT Socket UdpSocket();
UDPLANE_EXPORT void Close(Socket s);
/// Ends the sending direction of a connected TCP socket (the peer reads end of stream); reading goes on.
UDPLANE_EXPORT bool ShutdownWrite(Socket s);

UDPLANE_EXPORT bool SetNonBlocking(Socket s);
UDPLANE_EXPORT bool SetNoDelay(Socket s);
UDPLANE_EXPORT bool SetBuffers(Socket s, int receiveBytes, int sendBytes);
/// Binds to all local addresses (0.0.0.0) at `port` (0: any free port).
UDPLANE_EXPORT bool BindAny(Socket s, uint16_t port);
/// Binds to the loopback address 127.0.0.1 only at `port` (0: any free port): reachable from this
/// computer alone.
UDPLANE_EXPORT bool BindLoopback(Socket s, uint16_t port);
UDPLANE_EXPORT bool Bind(Socket s, const Address &a);
UDPLANE_EXPORT bool Listen(Socket s, int backlog);
/// The locally bound port, 0 on failure.
UDPLANE_EXPORT uint16_t LocalPort(Socket s);
/// Non-blocking accept: kInvalidSocket when nobody is waiting (or on error).
UDPLANE_EXPORT Socket Accept(Socket listening, Address *peer);
/// Blocking connect with a time-out; true when connected.
UDPLANE_EXPORT bool Connect(Socket s, const Address &to, int timeoutMs);

/// >0 bytes read, 0 end of stream, kWouldBlock, kError.
UDPLANE_EXPORT long Read(Socket s, void *buffer, size_t len);
/// >=0 bytes accepted, kWouldBlock, kError. Never raises SIGPIPE.
UDPLANE_EXPORT long Write(Socket s, const void *data, size_t len);
/// Datagram length, kWouldBlock, kError.
UDPLANE_EXPORT long ReceiveFrom(Socket s, void *buffer, size_t len, Address *from);
UDPLANE_EXPORT long SendTo(Socket s, const void *data, size_t len, const Address &to);

/// Waits up to timeoutMs until one of the sockets is ready. Pass kInvalidSocket to leave one out.
/// Returns false on a wait error; readiness is written to the flags.
UDPLANE_EXPORT bool Wait(Socket a, Socket readB, Socket writeB, int timeoutMs, bool *aReadable, bool *bReadable,
          bool *bWritable);

/// One socket of a WaitMany() call: what to wait for, and what was found.
struct WaitItem {
    Socket socket = kInvalidSocket;
    bool wantRead = false;
    bool wantWrite = false;
    bool readable = false;
    bool writable = false;
};
/// Waits up to timeoutMs until one of the sockets is ready; false on a wait error.
UDPLANE_EXPORT bool WaitMany(WaitItem *items, size_t count, int timeoutMs);

/// Resolves an IPv4 host name or dotted address; true and `ip` (network order) on success.
UDPLANE_EXPORT bool Resolve(const char *host, uint32_t *ip);
/// Dotted text of an address in network order.
UDPLANE_EXPORT std::string IpText(uint32_t ip);
/// Parses dotted IPv4 text; false when the text is not exactly four numbers 0..255.
UDPLANE_EXPORT bool ParseIpv4(const std::string &text, uint32_t *ip);

}  // namespace NetIO
