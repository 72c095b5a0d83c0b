#pragma once
// The tunnel server: the far end of the agent's KCP sessions. It listens on one UDP socket,
// runs the same KCP in the server role and forwards each session's byte stream to a TCP address
// (an RTMP server, a sink, an echo server); bytes coming back from that address travel back
// through the session. A session ends with the close handshake or after an idle time-out.

#include "netio.h"
#include "osthread.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class Kcp;

struct TunnelServerOptions {
    NetIO::Address listen;                  ///< UDP address to bind (port 0: any free port)
    NetIO::Address target;                  ///< TCP address every session is forwarded to
    uint32_t idleTimeoutMs = 30000;         ///< session dropped after this long without datagrams
    int window = 256;                       ///< KCP send and receive windows, in segments
    int interval = 10;                      ///< KCP update interval, ms
    int maxSessions = 64;                   ///< further conversations are ignored
    int socketBuffer = 4 * 1024 * 1024;     ///< UDP socket buffers, bytes (bursts of 256 segments)
    bool verbose = false;
};

class TunnelServer : public OSThread
{
public:
    explicit TunnelServer(const TunnelServerOptions &options);
    ~TunnelServer() override;

    /// Binds the UDP socket; false when that fails.
    bool Open();
    uint16_t Port() const { return port_; }
    /// Runs the loop on the calling thread until Stop() (from another thread or a signal).
    void Run();
    /// Runs the loop on a thread of its own.
    bool StartThread();
    /// Ends the loop and, when it runs on its own thread, waits for it.
    void Stop();

    int Sessions() const { return sessions_.load(); }
    uint64_t SessionsOpened() const { return opened_.load(); }
    uint64_t SessionsEnded() const { return ended_.load(); }
    uint64_t BytesToTarget() const { return toTarget_.load(); }
    uint64_t BytesFromTarget() const { return fromTarget_.load(); }
    uint64_t ControlMessages() const { return controls_.load(); }

protected:
    void Entry() override { Run(); }

private:
    struct Session;
    using Key = std::pair<uint32_t, uint64_t>;  // conversation, peer address
    void ReadDatagrams(uint32_t now);
    Session *Open(uint32_t conv, const NetIO::Address &peer, uint32_t now);
    void Serve(Session &s, uint32_t now);
    bool Expired(const Session &s, uint32_t now) const;

    TunnelServerOptions options_;
    NetIO::Socket udp_ = NetIO::kInvalidSocket;
    uint16_t port_ = 0;
    std::atomic<bool> running_{false};
    bool threaded_ = false;
    std::map<Key, std::unique_ptr<Session>> sessions;
    std::vector<uint8_t> buffer_;

    std::atomic<int> sessions_{0};
    std::atomic<uint64_t> opened_{0}, ended_{0}, toTarget_{0}, fromTarget_{0}, controls_{0};
};
