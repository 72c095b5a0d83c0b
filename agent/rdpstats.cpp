// The agent's flow adaptation and its statistics line, both run every five seconds.
#include "rdpagent.h"

#include "kcp.h"

#include <algorithm>
#include <cstdio>

namespace {

// Share of `part` above `base` in percent; 0 when there is nothing to compare against.
double PercentAbove(double total, double base)
{
    // Example: total 260000 over base 100000 gives 160; a base of 0 gives 0 rather than a division
    // by zero.
    return (base > 0 && total > base) ? (total - base) / base * 100.0 : 0.0;
}

}  // namespace

void RDPagent::AdaptFlow(uint64_t now)
{
    // All three are cumulative over the agent's life, across sessions, since the byte counters are
    // shared and never reset.
    const double P = double(bytes_->udpPayloadSent.load());
    const double T = double(bytes_->tcpRead.load());
    const double U = double(bytes_->udpSent.load());
    overhead_ = P > 0 ? (U - P) / P * 100.0 : 0.0;
    excess_ = PercentAbove(U, T);
    // previous_ still holds the last statistics snapshot here; EveryFiveSeconds refreshes it only
    // after the line is written, so these are the bytes of the last interval.
    const double dU = U - double(previous_.udpSent);
    const double dT = T - double(previous_.tcpRead);
    retransmission_ = PercentAbove(dU, dT);

    // Example: 100000 TCP bytes read and 260000 UDP bytes sent in the interval is 160 percent, so
    // a limit of 256 halves to 128 with 2600-byte chunks; once half drops below 10, the limit
    // floors at 10 and chunks shrink to 1300.
    if (retransmission_ > 150.0) {
        const int half = sendLimit_ / 2;
        sendLimit_ = std::max(10, half);
        chunkSize_ = half < 10 ? 1300 : 2600;
    } else {
        sendLimit_ = std::min(256, sendLimit_ * 2);
        // Growing from 2600, chunks double up to 332800, whose double would pass 340116, so the
        // next step is kMaxChunk; the limit doubles to at most 256.
        chunkSize_ = chunkSize_ * 2 < 340116 ? chunkSize_ * 2 : kMaxChunk;
    }
    (void)now;
}

std::string RDPagent::StatisticsLine(uint64_t now) const
{
    // Both spans are floored at 1 ms so a line written right at start or right after a snapshot
    // does not divide by zero.
    const double sinceStart = std::max<double>(1e-3, double(now - workerStart_) / 1000.0);
    const double interval = std::max<double>(1e-3, double(now - previous_.time) / 1000.0);
    // Dividing bytes per second by 125 is the same as times 8 over 1000, so mean and recent are
    // both kilobits per second.
    auto mean = [&](uint64_t bytes) { return unsigned(double(bytes) / sinceStart / 125.0); };
    auto recent = [&](uint64_t bytes, uint64_t before) {
        return unsigned(double(bytes - before) * 8.0 / interval / 1000.0);
    };
    const uint64_t tr = bytes_->tcpRead, tw = bytes_->tcpWritten, ur = bytes_->udpReceived,
                   us = bytes_->udpSent, up = bytes_->udpPayloadSent;
    // Acknowledged bytes of released sessions plus those of the live session, matching how
    // previous_.acked is taken.
    const uint64_t acked = bytes_->acked + (kcp_ ? kcp_->TotalAckedBytes() : 0);

    Kcp::Counters c;
    unsigned sq = 0, sb = 0, rq = 0, rb = 0, rto = 0;
    // Without a live session the queue lengths and RTO stay 0.
    if (kcp_) {
        c = kcp_->Stats();
        sq = unsigned(kcp_->SendQueueLength());
        sb = unsigned(kcp_->SendBufferLength());
        rq = unsigned(kcp_->RecvQueueLength());
        rb = unsigned(kcp_->RecvBufferLength());
        rto = kcp_->Rto();
    }

    char head[1024];
    std::snprintf(head, sizeof head,
                  "Ver:%s;Conv:%u;TCPR:%u,%u(kbps);TCPW:%u,%u(kbps);UDPR:%u,%u(kbps);UDPW:%u,%u(kbps);"
                  "UDPRS:%u,%u(kbps);ACK:%u,%u(kbps);SQ:%u;SB:%u;RQ:%u;RB:%u;SD:%u,%u,%u;RD:%u,%u;"
                  "ACK:%u,%u,%u;Outs:%u,%u,%u,%u;Flush:%u;RTO:%u;Cmds:%u;",
                  kVersion, conv_.load(), mean(tr), recent(tr, previous_.tcpRead), mean(tw),
                  recent(tw, previous_.tcpWritten), mean(ur), recent(ur, previous_.udpReceived), mean(us),
                  recent(us, previous_.udpSent), mean(up), recent(up, previous_.udpPayloadSent),
                  mean(acked), recent(acked, previous_.acked), sq, sb, rq, rb, unsigned(c.pushSent),
                  unsigned(c.timeoutResends), unsigned(c.fastResends), unsigned(c.dataReceived),
                  unsigned(c.dataDuplicate), unsigned(c.acksSent), unsigned(c.acksReceived),
                  unsigned(c.acksFromUna), unsigned(c.outputCalls), unsigned(c.outputBytes),
                  unsigned(c.probesSent), unsigned(c.closeSent), unsigned(c.flushes), rto,
                  unsigned(c.commands));
    char tail[160];
    std::snprintf(tail, sizeof tail, "%0.3f,%0.3f,%0.3f,%d,%d;Time:%us;", overhead_, excess_,
                  retransmission_, sendLimit_.load(), chunkSize_, unsigned((now - workerStart_) / 1000));
    return head + CumulativeText() + tail;
}
