#pragma once
// Test helpers around the KCP wire: decoding captured datagrams and a virtual lossy path that
// moves datagrams between two Kcp objects on a virtual clock.

#include "kcp.h"

#include <cstdint>
#include <map>
#include <random>
#include <vector>

struct WireSegment {
    uint32_t conv, ts, sn, una, len;
    uint8_t cmd, frg;
    uint16_t wnd;
    std::vector<uint8_t> data;
};

inline uint32_t WireGet32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

/// Splits a datagram into its segments (stops at a truncated one).
inline std::vector<WireSegment> DecodeDatagram(const std::vector<uint8_t> &d)
{
    std::vector<WireSegment> out;
    size_t pos = 0;
    while (d.size() - pos >= 24) {
        const uint8_t *p = d.data() + pos;
        WireSegment s;
        s.conv = WireGet32(p);
        s.cmd = p[4];
        s.frg = p[5];
        s.wnd = uint16_t(p[6] | p[7] << 8);
        s.ts = WireGet32(p + 8);
        s.sn = WireGet32(p + 12);
        s.una = WireGet32(p + 16);
        s.len = WireGet32(p + 20);
        if (d.size() - pos - 24 < s.len)
            break;
        s.data.assign(p + 24, p + 24 + s.len);
        out.push_back(std::move(s));
        pos += 24 + s.len;
    }
    return out;
}

/// Encodes one segment header (+ payload) the way the peer would.
inline std::vector<uint8_t> EncodeSegment(uint32_t conv, uint8_t cmd, uint32_t sn, uint32_t ts = 0,
                                          uint32_t una = 0, uint16_t wnd = 256,
                                          const std::vector<uint8_t> &data = {}, uint8_t frg = 0)
{
    std::vector<uint8_t> b;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    put32(conv);
    b.push_back(cmd);
    b.push_back(frg);
    b.push_back(uint8_t(wnd));
    b.push_back(uint8_t(wnd >> 8));
    put32(ts);
    put32(sn);
    put32(una);
    put32(uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

/// One direction of a virtual link: loses, delays and reorders from a fixed seed.
class VirtualPath
{
public:
    VirtualPath(uint32_t seed, double loss, uint32_t delay, uint32_t jitter)
        : rng_(seed), loss_(loss), delay_(delay), jitter_(jitter)
    {
    }
    void Push(uint32_t now, const uint8_t *data, int len)
    {
        std::uniform_real_distribution<double> chance(0, 1);
        const double l = chance(rng_), j = chance(rng_);
        if (l < loss_)
            return;
        queue_.emplace(now + delay_ + uint32_t(j * jitter_), std::vector<uint8_t>(data, data + len));
    }
    /// Hands every datagram due at `now` to `to`; returns how many there were.
    int Deliver(uint32_t now, Kcp &to)
    {
        int count = 0;
        while (!queue_.empty() && queue_.begin()->first <= now) {
            const auto &d = queue_.begin()->second;
            to.Input(d.data(), long(d.size()));
            queue_.erase(queue_.begin());
            ++count;
        }
        return count;
    }
    bool Empty() const { return queue_.empty(); }

private:
    std::mt19937 rng_;
    double loss_;
    uint32_t delay_, jitter_;
    std::multimap<uint32_t, std::vector<uint8_t>> queue_;
};
