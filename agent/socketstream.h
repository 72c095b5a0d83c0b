#pragma once
// The bridge's TCP side on a real socket: a connected, non-blocking NetIO socket that the
// stream owns from construction on and closes once (when the session closes, or when the
// stream goes away).

#include "netio.h"
#include "sessionbridge.h"

class SocketStream final : public BridgeStream
{
public:
    explicit SocketStream(NetIO::Socket s) : socket_(s) {}
    ~SocketStream() override { NetIO::Close(socket_); }
    SocketStream(const SocketStream &) = delete;
    SocketStream &operator=(const SocketStream &) = delete;

    long Read(uint8_t *buffer, size_t len) override { return NetIO::Read(socket_, buffer, len); }
    long Write(const uint8_t *data, size_t len) override { return NetIO::Write(socket_, data, len); }
    void Close() override
    {
        NetIO::Close(socket_);
        socket_ = NetIO::kInvalidSocket;
    }
    /// The socket for readiness waits; kInvalidSocket once closed.
    NetIO::Socket Socket() const { return socket_; }

private:
    NetIO::Socket socket_;
};
