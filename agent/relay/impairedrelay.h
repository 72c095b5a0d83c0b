#pragma once
// A UDP relay that impairs the datagrams it forwards: loss, delay with jitter, duplication and
// reordering, each drawn from a fixed seed, so tests are repeatable and need no privileges.
//
// Clients send to the relay's port; each client address gets its own upstream socket (like a
// NAT), so the server sees one address per client and its answers find their way back.

#include "netio.h"
#include "osthread.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <vector>

struct RelayImpairment {
    double loss = 0;        ///< probability a datagram is dropped (each direction)
    double duplicate = 0;   ///< probability a forwarded datagram is sent twice
    double reorder = 0;     ///< probability a datagram is held back behind later ones
    int delayMs = 0;        ///< one-way delay
    int jitterMs = 0;       ///< extra delay, uniform in 0..jitterMs
    int reorderDelayMs = 8; ///< hold-back of a reordered datagram
    uint32_t seed = 1;
};

class ImpairedRelay : public OSThread
{
public:
    ImpairedRelay(const NetIO::Address &upstream, const RelayImpairment &impairment);
    ~ImpairedRelay() override;

    /// Binds the client-facing socket on `listenIp` (network order), any free port, and starts.
    bool Start(uint32_t listenIp);
    void Stop();
    uint16_t Port() const { return port_; }

    /// Drops everything while set: the far side goes silent.
    void SetBlackhole(bool on) { blackhole_ = on; }
    /// Changes the loss probability from now on (a burst of loss on a running path); any thread.
    void SetLoss(double loss) { loss_ = loss; }

    uint64_t Forwarded() const { return forwarded_.load(); }
    uint64_t Dropped() const { return dropped_.load(); }
    uint64_t Duplicated() const { return duplicated_.load(); }
    uint64_t Reordered() const { return reordered_.load(); }

protected:
    void Entry() override;

private:
    struct Pending {
        uint64_t due;
        uint64_t order;
        NetIO::Socket via;
        NetIO::Address to;
        std::vector<uint8_t> data;
        bool operator>(const Pending &o) const { return due != o.due ? due > o.due : order > o.order; }
    };
    void Impair(std::mt19937 &rng, NetIO::Socket via, const NetIO::Address &to, const uint8_t *data,
                long len, uint64_t now);
    void SendDue(uint64_t now);

    NetIO::Address upstream_;
    RelayImpairment impairment_;
    NetIO::Socket front_ = NetIO::kInvalidSocket;
    uint16_t port_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> blackhole_{false};
    std::atomic<double> loss_{0};
    std::map<uint64_t, NetIO::Socket> upstreamOf_;         // client address -> its upstream socket
    std::map<NetIO::Socket, NetIO::Address> clientOf_;     // upstream socket -> client address
    std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> queue_;
    uint64_t order_ = 0;
    std::mt19937 toServer_, toClient_;
    std::atomic<uint64_t> forwarded_{0}, dropped_{0}, duplicated_{0}, reordered_{0};
};
