#pragma once
// The tunnel server: the far end of the agent's KCP sessions. It listens on one UDP socket,
// runs the same KCP in the server role and forwards each session's byte stream to a TCP address
// (an RTMP server, a sink, an echo server); bytes coming back from that address travel back
// through the session. Each session runs the agent's SessionBridge between its KCP session and
// its target connection. A session ends with the close handshake or after an idle time-out.

#include "netio.h"
#include "osthread.h"
#include "sessionbridge.h"
#include "tunnelclock.h"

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
    bool verbose = false;                   ///< sessions and their close handshakes on stdout
    std::shared_ptr<const TunnelClock> clock;  ///< null: the system clock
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
    uint64_t BytesToTarget() const { return bytes_.tcpWritten.load(); }
    uint64_t BytesFromTarget() const { return bytes_.tcpRead.load(); }
    uint64_t ControlMessages() const { return bytes_.controls.load(); }

protected:
    void Entry() override { Run(); }

private:
    struct Session;
    using Key = std::pair<uint32_t, uint64_t>;  // conversation, peer address
    void ReadDatagrams(uint64_t now);
    Session *Open(uint32_t conv, const NetIO::Address &peer, uint64_t now);
    void Serve(Session &s, uint64_t now);
    bool Expired(Session &s, uint64_t now) const;

    TunnelServerOptions options_;
    NetIO::Socket udp_ = NetIO::kInvalidSocket;
    uint16_t port_ = 0;
    std::atomic<bool> running_{false};
    bool threaded_ = false;
    std::vector<uint8_t> buffer_;  ///< the bridges' scratch buffer, shared by all sessions
    BridgeCounters bytes_;
    std::map<Key, std::unique_ptr<Session>> sessions;

    std::atomic<int> sessions_{0};
    std::atomic<uint64_t> opened_{0}, ended_{0};
};
