#pragma once
// The process-wide cleaner: closed sessions live on here for a few seconds so the close handshake
// and the last retransmissions can finish, then their socket and KCP object are freed.

#include "netio.h"
#include "osthread.h"
#include "sessionbridge.h"
#include "tunnelclock.h"
#include "Udplane_export.h"

#include <memory>
#include <vector>

class Kcp;

class RDPCleaner : public OSThread
{
public:
    static constexpr unsigned kPeriodMs = 10;

    /// The one cleaner of the process; its thread starts with the first session handed over.
    static RDPCleaner &Instance();
    /// Takes over a closed session: its KCP object and its UDP socket (the session's peer is
    /// `server`; datagrams from anywhere else are ignored). The session keeps being updated on
    /// `clock`, which closed it at `now`; it stays as SessionLinger says.
    void Add(std::unique_ptr<Kcp> kcp, NetIO::Socket udp, const NetIO::Address &server,
             std::shared_ptr<const TunnelClock> clock, uint64_t now);
    /// Sessions still held by the cleaner (0 before the cleaner exists).
    UDPLANE_EXPORT static int Pending();

protected:
    void Entry() override;

private:
    RDPCleaner() = default;
    struct Item {
        std::unique_ptr<Kcp> kcp;
        NetIO::Socket udp;
        NetIO::Address server;
        std::shared_ptr<const TunnelClock> clock;
        SessionLinger linger;
    };
    void Sweep();

    OSMutex listLock_;
    OSMutex startLock_;
    bool started_ = false;
    std::vector<Item> items_;
};
