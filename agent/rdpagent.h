#pragma once
// The agent engine: a TCP listening socket on this computer, and per accepted connection one KCP
// session over UDP to the tunnel server. One session at a time; a worker thread does all I/O.

#include "netio.h"
#include "osthread.h"
#include "rdpcounters.h"
#include "rdpurl.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class Kcp;

class RDPagent : public OSThread, public std::enable_shared_from_this<RDPagent>
{
public:
    using SpeedCallBack = void (*)(void *, double, double);
    using RunInfoCallBack = void (*)(void *, const char *);

    static constexpr const char *kVersion = "RDP20171010.s135";
    static constexpr uint16_t kFirstListenPort = 10000;
    static constexpr int kListenPorts = 200;
    static constexpr int kMaxChunk = 340114;       ///< largest TCP read sent through KCP at once
    static constexpr int kRecvBuffer = 360114;     ///< buffer handed to Kcp::Recv
    static constexpr int kWaitOnUdpOnly = 100;     ///< KCP backlog at which TCP is not polled

    /// Start errors (GetLastError after the constructor).
    enum StartError { kStarted = 0, kNotStarted = 1, kBadUrl = 4, kNoListenSocket = 5 };

    RDPagent(const char *serverUrl, int timeoutSeconds, const char *greeting, int greetingLength);
    ~RDPagent() override;

    /// Parses the URL, opens the listening socket and starts the worker; returns the last error.
    int Start();
    /// Ends the worker (at most ~600 ms) and reports the Destroy line. Only the first call acts.
    void Stop();

    int LastError() const { return lastError_.load(); }
    /// The local URL once started, else an empty text.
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
    bool ResolveServer();
    void AcceptConnection(uint64_t now);
    bool CreateSession(uint64_t now);
    void PumpRound(uint64_t now);
    void ActOnState(uint64_t now);
    bool ReadTcp(uint64_t now);
    bool ReadKcp(uint64_t now);
    bool WriteTcp(uint64_t now);
    void CloseSession(uint64_t now);
    void EverySecond();
    void EveryFiveSeconds(uint64_t now);
    void AdaptFlow(uint64_t now);
    std::string StatisticsLine(uint64_t now) const;

    std::string serverUrl_;
    RDPUrl url_;
    char listenUrl_[512] = {};
    int listenFailure_ = 0;
    std::atomic<int> sendLimit_{1000};
    uint16_t listenPort_ = kFirstListenPort;
    NetIO::Socket listenSocket_ = NetIO::kInvalidSocket;
    std::atomic<bool> running_{false};
    std::atomic<int> lastError_{kNotStarted};
    std::atomic<int> state_{4};
    NetIO::Address server_;
    std::atomic<uint32_t> serverIp_{0};  ///< copy of server_.ip for the accessor thread
    uint32_t timeoutMs_;
    std::string greeting_;
    int selectInterval_ = 50;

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

    // Session (worker thread only).
    std::unique_ptr<Kcp> kcp_;
    NetIO::Socket tcp_ = NetIO::kInvalidSocket;
    NetIO::Socket udp_ = NetIO::kInvalidSocket;
    bool tcpReadable_ = false;
    bool tcpWritable_ = false;
    bool tcpEof_ = false;  ///< the client finished sending; the session ends once KCP drained
    std::vector<uint8_t> readBuffer_;
    std::vector<uint8_t> recvBuffer_;
    std::vector<uint8_t> pending_;  ///< rest of a KCP message TCP did not take yet
    size_t pendingOffset_ = 0;
    int chunkSize_ = kMaxChunk;
    uint64_t workerStart_ = 0, sessionStart_ = 0;
    uint64_t lastTcpRead_ = 0, lastTcpWrite_ = 0, lastUdpReceive_ = 0;
    uint64_t lastSecond_ = 0, lastFive_ = 0;

    // Snapshot at the previous statistics line, for the interval rates.
    struct Snapshot {
        uint64_t time = 0, tcpRead = 0, tcpWritten = 0, udpReceived = 0, udpSent = 0,
                 udpPayloadSent = 0, acked = 0;
    };
    Snapshot previous_;
    double overhead_ = 0, excess_ = 0, retransmission_ = 0;
};
