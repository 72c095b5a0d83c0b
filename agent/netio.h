#pragma once
// The agent's sockets behind one small interface: TCP listening/accepting/reading/writing, UDP
// datagrams, readiness waits and IPv4 name resolution. netio_posix.cpp and netio_win.cpp
// implement it; CMake picks one. All sockets handed out here are IPv4.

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
bool Startup();

Socket TcpSocket();
Socket UdpSocket();
void Close(Socket s);

bool SetNonBlocking(Socket s);
bool SetNoDelay(Socket s);
bool SetBuffers(Socket s, int receiveBytes, int sendBytes);
/// Binds to all local addresses (0.0.0.0) at `port` (0: any free port).
bool BindAny(Socket s, uint16_t port);
bool Bind(Socket s, const Address &a);
bool Listen(Socket s, int backlog);
/// The locally bound port, 0 on failure.
uint16_t LocalPort(Socket s);
/// Non-blocking accept: kInvalidSocket when nobody is waiting (or on error).
Socket Accept(Socket listening, Address *peer);
/// Blocking connect with a time-out; true when connected.
bool Connect(Socket s, const Address &to, int timeoutMs);

/// >0 bytes read, 0 end of stream, kWouldBlock, kError.
long Read(Socket s, void *buffer, size_t len);
/// >=0 bytes accepted, kWouldBlock, kError. Never raises SIGPIPE.
long Write(Socket s, const void *data, size_t len);
/// Datagram length, kWouldBlock, kError.
long ReceiveFrom(Socket s, void *buffer, size_t len, Address *from);
long SendTo(Socket s, const void *data, size_t len, const Address &to);

/// Waits up to timeoutMs until one of the sockets is ready. Pass kInvalidSocket to leave one out.
/// Returns false on a wait error; readiness is written to the flags.
bool Wait(Socket a, Socket readB, Socket writeB, int timeoutMs, bool *aReadable, bool *bReadable,
          bool *bWritable);

/// Resolves an IPv4 host name or dotted address; true and `ip` (network order) on success.
bool Resolve(const char *host, uint32_t *ip);
/// Dotted text of an address in network order.
std::string IpText(uint32_t ip);
/// Parses dotted IPv4 text; false when the text is not exactly four numbers 0..255.
bool ParseIpv4(const std::string &text, uint32_t *ip);

}  // namespace NetIO
