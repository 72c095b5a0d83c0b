// The agent's KCP core: Input interleaved with Update, Recv, Send and the settings, on a virtual
// clock, between the fuzzed side A and an honest peer B.
//
// Input: a FuzzedDataProvider script of operations. B only ever hears A's real datagrams (delivered,
// dropped, duplicated or reordered); A also gets forged datagrams. Checks: every datagram fits the
// MTU; B's received bytes are a prefix of what A sent, whatever A was told, and all of it once B
// sees A's end of stream; Recv never reports more
// than it was given room for; the RTO stays within its bounds and the RTT estimates non-negative.
#include "FuzzSupport.h"
#include "kcp.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr uint32_t kConv = 0x11223344;
constexpr size_t kMaxQueued = 512;

struct Side {
    std::deque<std::vector<uint8_t>> out; ///< datagrams this side emitted, not yet handled
    std::vector<uint8_t> sent;            ///< bytes accepted by Send
    std::vector<uint8_t> received;        ///< bytes handed out by Recv
    bool ended = false;                   ///< Recv reported the end of the stream
};

std::vector<uint8_t> g_buffer(Kcp::kMaxMessage + 1);

void CheckHealth(const Kcp& kcp)
{
    FUZZ_CHECK(kcp.Rto() >= 1 && kcp.Rto() <= Kcp::kMaxRto);
    FUZZ_CHECK(kcp.Srtt() >= 0 && kcp.RttVar() >= 0);
    FUZZ_CHECK(kcp.WaitSnd() >= 0);
}

void Receive(Kcp& kcp, Side& side, FuzzedDataProvider& p)
{
    const int room = p.ConsumeBool() ? p.ConsumeIntegralInRange<int>(0, 64) : p.ConsumeIntegralInRange<int>(0, Kcp::kMaxMessage + 1);
    const int peek = kcp.PeekSize();
    const int n = kcp.Recv(g_buffer.data(), room);
    FUZZ_CHECK(n <= room);
    if (n > 0) {
        FUZZ_CHECK(peek == n);
        side.received.insert(side.received.end(), g_buffer.begin(), g_buffer.begin() + n);
    } else if (n == 0) {
        side.ended = true;
    }
}

void Send(Kcp& kcp, Side& side, FuzzedDataProvider& p, bool control)
{
    const size_t len = p.ConsumeIntegralInRange<size_t>(0, 4000);
    const std::vector<uint8_t> bytes = p.ConsumeBytes<uint8_t>(len);
    const int rc = control ? kcp.SendControl(bytes.data(), int(bytes.size()))
                           : kcp.Send(bytes.data(), int(bytes.size()));
    FUZZ_CHECK(rc == 0 || rc == -1 || rc == -2);
    if (rc == 0 && !control)
        side.sent.insert(side.sent.end(), bytes.begin(), bytes.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider p(data, size);
    Side a, b;
    // Segments already cut keep their size when the MTU shrinks: a datagram fits the largest MTU
    // the side has had.
    int mtuA = Kcp::kDefaultMtu, mtuB = Kcp::kDefaultMtu, maxMtuA = mtuA, maxMtuB = mtuB;
    Kcp kcpA(kConv, [&](const uint8_t* d, int len) {
        FUZZ_CHECK(len >= Kcp::kOverhead && len <= maxMtuA);
        if (a.out.size() < kMaxQueued)
            a.out.emplace_back(d, d + len);
    });
    Kcp kcpB(kConv, [&](const uint8_t* d, int len) {
        FUZZ_CHECK(len >= Kcp::kOverhead && len <= maxMtuB);
        if (b.out.size() < kMaxQueued)
            b.out.emplace_back(d, d + len);
    });
    uint32_t now = p.ConsumeIntegral<uint32_t>();

    // FUZZ_TRACE=1 prints each step with both sides' counts, for reading a saved input.
    static const bool trace = std::getenv("FUZZ_TRACE") != nullptr;
    for (int step = 0; step < 2000 && p.remaining_bytes() > 0; ++step) {
        const int op = p.ConsumeIntegralInRange<int>(0, 15);
        if (trace)
            std::fprintf(stderr, "step %d op %d now %u | A sent %zu recv %zu out %zu closing %d peer %d | "
                         "B sent %zu recv %zu out %zu closing %d peer %d\n", step, op, now, a.sent.size(),
                         a.received.size(), a.out.size(), kcpA.IsClosing(), kcpA.PeerClosed(), b.sent.size(),
                         b.received.size(), b.out.size(), kcpB.IsClosing(), kcpB.PeerClosed());
        switch (op) {
        case 0: Send(kcpA, a, p, false); break;
        case 1: Send(kcpB, b, p, false); break;
        case 2: Send(kcpA, a, p, true); break;
        case 3: // A -> B, in order
            if (!a.out.empty()) {
                kcpB.Input(a.out.front().data(), long(a.out.front().size()));
                a.out.pop_front();
            }
            break;
        case 4: // A -> B, the newest first, possibly again later (reordered, duplicated)
            if (!a.out.empty()) {
                kcpB.Input(a.out.back().data(), long(a.out.back().size()));
                if (p.ConsumeBool())
                    a.out.pop_back();
            }
            break;
        case 5: // lost
            if (!a.out.empty())
                a.out.pop_front();
            break;
        case 6: // B -> A
            if (!b.out.empty()) {
                kcpA.Input(b.out.front().data(), long(b.out.front().size()));
                b.out.pop_front();
            }
            break;
        case 7: { // a forged datagram for A, usually of its conversation
            std::vector<uint8_t> forged = p.ConsumeBytes<uint8_t>(p.ConsumeIntegralInRange<size_t>(0, 1500));
            if (forged.size() >= 4 && p.ConsumeBool())
                std::memcpy(forged.data(), &kConv, 4);
            const int rc = kcpA.Input(forged.data(), long(forged.size()));
            FUZZ_CHECK(rc >= -3 && rc <= 0);
            break;
        }
        case 8: { // time passes: mostly a little, sometimes a lot (the clock wraps)
            const uint32_t delta = p.ConsumeBool() ? p.ConsumeIntegralInRange<uint32_t>(0, 300) : p.ConsumeIntegral<uint32_t>();
            now += delta;
            kcpA.Update(now);
            kcpB.Update(now);
            break;
        }
        case 9: Receive(kcpA, a, p); break;
        case 10:
            Receive(kcpB, b, p);
            FUZZ_CHECK(b.received.size() <= a.sent.size()
                       && std::equal(b.received.begin(), b.received.end(), a.sent.begin()));
            // The end of A's stream: A closed, or answered a close request (B's or a forged one);
            // everything A accepted before then has arrived.
            FUZZ_CHECK(!b.ended || kcpA.IsClosing() || kcpA.PeerClosed());
            FUZZ_CHECK(!b.ended || b.received == a.sent);
            break;
        case 11: (p.ConsumeBool() ? kcpA : kcpB).Flush(); break;
        case 12: (p.ConsumeBool() ? kcpA : kcpB).Close(); break;
        case 13: {
            const bool onA = p.ConsumeBool();
            const int mtu = p.ConsumeIntegralInRange<int>(0, 2000);
            if ((onA ? kcpA : kcpB).SetMtu(mtu) == 0) {
                (onA ? mtuA : mtuB) = mtu;
                (onA ? maxMtuA : maxMtuB) = std::max(onA ? maxMtuA : maxMtuB, mtu);
            }
            FUZZ_CHECK((onA ? kcpA : kcpB).Mtu() == (onA ? mtuA : mtuB));
            break;
        }
        case 14:
            (p.ConsumeBool() ? kcpA : kcpB)
                .SetNoDelay(p.ConsumeIntegralInRange<int>(-1, 2), p.ConsumeIntegralInRange<int>(-1, 6000),
                            p.ConsumeIntegralInRange<int>(-1, 5), p.ConsumeIntegralInRange<int>(-1, 1));
            break;
        case 15:
            (p.ConsumeBool() ? kcpA : kcpB)
                .SetWindowSize(p.ConsumeIntegralInRange<int>(-1, 300), p.ConsumeIntegralInRange<int>(-1, 300));
            if (p.ConsumeBool())
                kcpB.SetMinRto(p.ConsumeIntegralInRange<uint32_t>(0, 20000));
            break;
        }
        CheckHealth(kcpA);
        CheckHealth(kcpB);
        (void)kcpA.Check(now);
    }
    return 0;
}
