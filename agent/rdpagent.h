#pragma once
// The agent engine: a TCP listening socket on this computer, and per accepted connection one KCP
// session over UDP to the tunnel server. One session at a time; a worker thread does all I/O.

#include "netio.h"
#include "osthread.h"
#include "rdpcounters.h"
#include "rdpurl.h"
#include "sessionbridge.h"
#include "tunnelclock.h"
#include "Udplane_export.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class Kcp;
class SocketStream;

/// Exported for tests, which build an engine on a clock of their own; programs use KcpAgent.
class UDPLANE_EXPORT RDPagent : public OSThread, public std::enable_shared_from_this<RDPagent>
{
public:
    using SpeedCallBack = void (*)(void *, double, double);
    using RunInfoCallBack = void (*)(void *, const char *);

    static constexpr const char *kVersion = "RDP20171010.s135";
    static constexpr uint16_t kFirstListenPort = 10000;
    static constexpr int kListenPorts = 200;
    static constexpr int kMaxChunk = 340114;       ///< largest TCP read sent through KCP at once
    static constexpr int kWaitOnUdpOnly = 100;     ///< KCP backlog at which TCP is not polled

    /// Start errors (GetLastError after the constructor). kLocalUrlTooLong: the local URL
    /// ("scheme://127.0.0.1:port/" and the rest of the server URL) would not fit ListenUrl's
    /// kListenUrlSize bytes; the agent refuses instead of handing out a URL cut short.
    enum StartError { kStarted = 0, kNotStarted = 1, kBadUrl = 4, kNoListenSocket = 5, kLocalUrlTooLong = 6 };
    /// Size of the local URL's buffer, its terminating zero included.
    static constexpr int kListenUrlSize = 512;

    /// `clock` times everything the engine and its closed sessions in the cleaner do; null:
    /// the system clock.
    RDPagent(const char *serverUrl, int timeoutSeconds, const char *greeting, int greetingLength,
             std::shared_ptr<const TunnelClock> clock = nullptr);
    ~RDPagent() override;

    /// Parses the URL, opens the listening socket and starts the worker; returns the last error.
    int Start();
    /// Ends the worker (at most ~600 ms) and reports the Destroy line. Only the first call acts.
    void Stop();

    int LastError() const { return lastError_.load(); }
    /// The local URL once started, else an empty text. Never cut short: a URL that would not fit
    /// makes Start fail with kLocalUrlTooLong.
    const char *ListenUrl() const { return listenUrl_; }
    uint16_t ListenPort() const { return listenPort_; }
    void SetSpeedCallBack(SpeedCallBack fn, void *user);
    void SetRunInfoCallBack(RunInfoCallBack fn, void *user);
    /// KcpAgent objects sharing this engine; the last one to go stops it.
    void AddHolder() { ++holders_; }
    bool DropHolder() { return --holders_ == 0; }

    /// Failure detail of the listening socket: -1 socket, -4 option, -6 no free port, -7 listen.
    int ListenFailure() const { return listenFailure_; }

protected:
    void Entry() override;

private:
    int OpenListenSocket();
    void RunInfo(const char *line);
    std::string CumulativeText() const;
    std::string DestroyLine() const;

    // worker side
    uint64_t Now() const { return clock_->Milliseconds(); }
    bool ResolveServer();
    void AcceptConnection(uint64_t now);
    bool CreateSession(NetIO::Socket tcp, uint64_t now);
    void PumpRound();
    void ActOnState(uint64_t now);
    void CloseSession(SessionBridge::End why, uint64_t now);
    void ReleaseSession(uint64_t now);
    void EverySecond();
    void EveryFiveSeconds(uint64_t now);
    void AdaptFlow(uint64_t now);
    std::string StatisticsLine(uint64_t now) const;

    std::string serverUrl_;
    RDPUrl url_;
    char listenUrl_[kListenUrlSize] = {};
    int listenFailure_ = 0;
    std::atomic<int> sendLimit_{1000};
    uint16_t listenPort_ = kFirstListenPort;
    NetIO::Socket listenSocket_ = NetIO::kInvalidSocket;
    std::atomic<bool> running_{false};
    std::atomic<int> lastError_{kNotStarted};
    NetIO::Address server_;
    std::atomic<uint32_t> serverIp_{0};  ///< copy of server_.ip for the accessor thread
    uint32_t timeoutMs_;
    std::string greeting_;
    int selectInterval_ = 50;
    std::shared_ptr<const TunnelClock> clock_;

    OSMutex callbackLock_;
    SpeedCallBack speedCallBack_ = nullptr;
    void *speedUser_ = nullptr;
    RunInfoCallBack runInfoCallBack_ = nullptr;
    void *runInfoUser_ = nullptr;

    std::shared_ptr<RDPByteCounters> bytes_;
    std::atomic<uint32_t> conv_{0};
    std::atomic<bool> exited_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<int> holders_{0};
    bool stopped_ = false;
    OSMutex aliveLock_;
    std::shared_ptr<RDPagent> keepAlive_;  ///< the worker's hold on the engine while it runs

    // Session (worker thread only): the client's connection, its KCP session and the bridge
    // between them; the session's state is the bridge's (Closed without a session).
    std::vector<uint8_t> scratch_;  ///< the bridge's read and receive buffer
    std::unique_ptr<Kcp> kcp_;
    std::unique_ptr<SocketStream> tcp_;
    std::unique_ptr<SessionBridge> bridge_;
    NetIO::Socket udp_ = NetIO::kInvalidSocket;
    bool tcpReadable_ = false;
    int chunkSize_ = kMaxChunk;
    uint64_t workerStart_ = 0, sessionStart_ = 0;
    uint64_t lastSecond_ = 0, lastFive_ = 0;

    // Snapshot at the previous statistics line, for the interval rates.
    struct Snapshot {
        uint64_t time = 0, tcpRead = 0, tcpWritten = 0, udpReceived = 0, udpSent = 0,
                 udpPayloadSent = 0, acked = 0;
    };
    Snapshot previous_;
    double overhead_ = 0, excess_ = 0, retransmission_ = 0;
};
