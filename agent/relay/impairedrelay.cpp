/*
 * Relays UDP datagrams between local clients and one upstream address, passing each one through
 * seeded loss, delay, jitter, duplication and reordering. The relay thread's Entry loop waits on
 * the front socket and on every per-client upstream socket. It feeds each received datagram to
 * Impair, which either drops it or queues copies with a due time. SendDue then sends whatever has
 * come due. The two address maps and the queue are touched only by that thread; the counters, loss
 * and blackhole are atomics, so other threads may read or set them.
 */
#include "impairedrelay.h"

namespace {
// Packs the address into one map key: the 32-bit IP goes into bits 16..47 and the port into bits
// 0..15, so no two addresses collide.
uint64_t KeyOf(const NetIO::Address &a)
{
    return uint64_t(a.ip) << 16 | a.port;
}
}  // namespace

ImpairedRelay::ImpairedRelay(const NetIO::Address &upstream, const RelayImpairment &impairment)
    : upstream_(upstream), impairment_(impairment), toServer_(impairment.seed),
      toClient_(impairment.seed * 2654435761u + 1)
{
    loss_ = impairment.loss;
}

ImpairedRelay::~ImpairedRelay()
{
    // The thread is stopped first, so it no longer uses the sockets that are closed next.
    Stop();
    for (auto &entry : upstreamOf_)
        NetIO::Close(entry.second);
    NetIO::Close(front_);
}

bool ImpairedRelay::Start(uint32_t listenIp)
{
    NetIO::Startup();
    front_ = NetIO::UdpSocket();
    if (front_ == NetIO::kInvalidSocket)
        return false;
    // Port 0 binds any free port; Port() reports the one chosen.
    NetIO::SetBuffers(front_, 4 << 20, 4 << 20);
    NetIO::Address a;
    a.ip = listenIp;
    a.port = 0;
    if (!NetIO::Bind(front_, a) || !NetIO::SetNonBlocking(front_))
        return false;
    port_ = NetIO::LocalPort(front_);
    // Set before the thread starts, because Entry loops only while it is true; it is reset if the
    // start fails.
    running_ = true;
    if (!OSThread::Start()) {
        running_ = false;
        return false;
    }
    return true;
}

void ImpairedRelay::Stop()
{
    // exchange makes only the first Stop join, so the destructor's call after an explicit Stop
    // does nothing.
    if (running_.exchange(false))
        Join();
}

void ImpairedRelay::Impair(std::mt19937 &rng, NetIO::Socket via, const NetIO::Address &to,
                           const uint8_t *data, long len, uint64_t now)
{
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // Always draw the same number of values per datagram, so one seed gives one pattern.
    const double lossDraw = chance(rng), dupDraw = chance(rng), reorderDraw = chance(rng);
    const double jitterDraw = chance(rng);
    // A dropped datagram has still taken its four draws, so a later SetLoss does not shift the
    // pattern of the datagrams after it.
    if (blackhole_ || lossDraw < loss_.load()) {
        ++dropped_;
        return;
    }
    // Example: with delayMs 20, jitterMs 10 and a jitter draw of 0.5, a datagram received at 1000
    // is due at 1025.
    uint64_t due = now + uint64_t(impairment_.delayMs) + uint64_t(jitterDraw * impairment_.jitterMs);
    if (reorderDraw < impairment_.reorder) {
        due += uint64_t(impairment_.reorderDelayMs);
        ++reordered_;
    }
    const int copies = dupDraw < impairment_.duplicate ? 2 : 1;
    if (copies == 2)
        ++duplicated_;
    for (int i = 0; i < copies; ++i)
        queue_.push(Pending{due + uint64_t(i), order_++, via, to, std::vector<uint8_t>(data, data + len)});
}

void ImpairedRelay::SendDue(uint64_t now)
{
    while (!queue_.empty() && queue_.top().due <= now) {
        const Pending &p = queue_.top();
        NetIO::SendTo(p.via, p.data.data(), p.data.size(), p.to);
        ++forwarded_;
        queue_.pop();
    }
}

void ImpairedRelay::Entry()
{
    uint8_t datagram[65536];
    std::vector<NetIO::WaitItem> items;
    std::vector<NetIO::Socket> ups;
    while (running_) {
        uint64_t now = OSThread::Milliseconds();
        int timeout = 5;
        if (!queue_.empty())
            timeout = queue_.top().due <= now ? 0 : int(std::min<uint64_t>(5, queue_.top().due - now));
        items.clear();
        ups.clear();
        NetIO::WaitItem f;
        f.socket = front_;
        f.wantRead = true;
        items.push_back(f);
        for (auto &entry : clientOf_) {
            NetIO::WaitItem u;
            u.socket = entry.first;
            u.wantRead = true;
            items.push_back(u);
            ups.push_back(entry.first);
        }
        NetIO::WaitMany(items.data(), items.size(), timeout);
        now = OSThread::Milliseconds();

        NetIO::Address from;
        long n;
        // Reads until ReceiveFrom reports nothing more, so one wake-up drains every datagram
        // waiting on the socket.
        while ((n = NetIO::ReceiveFrom(front_, datagram, sizeof datagram, &from)) >= 0) {
            auto it = upstreamOf_.find(KeyOf(from));
            if (it == upstreamOf_.end()) {
                const NetIO::Socket up = NetIO::UdpSocket();
                // When no upstream socket can be made, this datagram is skipped; the client is
                // tried again on its next datagram.
                if (up == NetIO::kInvalidSocket)
                    continue;
                NetIO::SetBuffers(up, 4 << 20, 4 << 20);
                NetIO::SetNonBlocking(up);
                it = upstreamOf_.emplace(KeyOf(from), up).first;
                clientOf_[up] = from;
            }
            Impair(toServer_, it->second, upstream_, datagram, n, now);
        }
        // ups was filled before this pass's new clients were added, so a newly created upstream
        // socket is first read on the next pass.
        for (NetIO::Socket up : ups) {
            const NetIO::Address client = clientOf_[up];
            while ((n = NetIO::ReceiveFrom(up, datagram, sizeof datagram, &from)) >= 0) {
                // Datagrams arriving on an upstream socket from any address other than the
                // upstream are read and discarded.
                if (from == upstream_)
                    Impair(toClient_, front_, client, datagram, n, now);
            }
        }
        SendDue(now);
    }
}
