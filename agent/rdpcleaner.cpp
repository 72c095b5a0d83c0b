/*
 * Keeps closed KCP sessions alive in one process-wide list, feeding each the datagrams from its
 * server and updating it every kPeriodMs until SessionLinger lets it go; then its UDP socket is
 * closed and the KCP object freed. Instance creates the single cleaner on first use, Add appends
 * under listLock_ and starts the detached thread the first time, and Sweep holds the same lock for
 * a whole pass, so Pending counts only between passes.
 */
#include "rdpcleaner.h"

#include "kcp.h"

#include <atomic>

namespace {
std::atomic<RDPCleaner *> g_cleaner{nullptr};
OSMutex &CreationLock()
{
    static OSMutex *lock = new OSMutex;  // lives as long as the process, like the cleaner
    return *lock;
}
}  // namespace

RDPCleaner &RDPCleaner::Instance()
{
    // Lock-free fast path; the second load under the lock keeps two first callers from each
    // creating a cleaner.
    RDPCleaner *c = g_cleaner.load();
    if (c)
        return *c;
    OSMutexLocker locker(CreationLock());
    c = g_cleaner.load();
    if (!c) {
        // Never freed: its detached thread runs until the process ends.
        c = new RDPCleaner;
        g_cleaner.store(c);
    }
    return *c;
}

int RDPCleaner::Pending()
{
    RDPCleaner *c = g_cleaner.load();
    if (!c)
        return 0;
    OSMutexLocker locker(c->listLock_);
    return int(c->items_.size());
}

void RDPCleaner::Add(std::unique_ptr<Kcp> kcp, NetIO::Socket udp, const NetIO::Address &server,
                     std::shared_ptr<const TunnelClock> clock, uint64_t now)
{
    {
        OSMutexLocker locker(listLock_);
        items_.push_back(Item{std::move(kcp), udp, server, std::move(clock), SessionLinger(now)});
    }
    OSMutexLocker locker(startLock_);
    if (!started_) {
        // If the thread fails to start, started_ stays false and the next Add tries again; the
        // item stays queued meanwhile.
        started_ = Start();
        if (started_)
            Detach();
    }
}

void RDPCleaner::Entry()
{
    for (;;) {
        Sweep();
        OSThread::Sleep(kPeriodMs);
    }
}

void RDPCleaner::Sweep()
{
    OSMutexLocker locker(listLock_);
    uint8_t datagram[2048];
    for (size_t i = 0; i < items_.size();) {
        Item &item = items_[i];
        // Each item reads its own clock, so sessions from engines on a test clock advance on that
        // clock's time.
        const uint64_t now = item.clock->Milliseconds();
        if (item.linger.Keep(*item.kcp, now)) {
            NetIO::Address from;
            long n;
            // All waiting datagrams go in before Update, so acknowledgements that arrived since
            // the last pass count in this one.
            while ((n = NetIO::ReceiveFrom(item.udp, datagram, sizeof datagram, &from)) >= 0) {
                if (from == item.server)
                    item.kcp->Input(datagram, n);
            }
            item.kcp->Update(uint32_t(now));
            ++i;
        } else {
            NetIO::Close(item.udp);
            // i is not advanced: the next item has moved into slot i.
            items_.erase(items_.begin() + long(i));
        }
    }
}
