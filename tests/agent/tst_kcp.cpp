// The agent's KCP core, driven on a virtual clock without sockets.
#include "kcp.h"
#include "kcpwire.h"

#include <QtTest>

#include <memory>

namespace {

struct Capture {
    std::vector<std::vector<uint8_t>> datagrams;
    Kcp::OutputFn Fn()
    {
        return [this](const uint8_t *d, int n) { datagrams.emplace_back(d, d + n); };
    }
    std::vector<WireSegment> Segments() const
    {
        std::vector<WireSegment> all;
        for (const auto &d : datagrams)
            for (auto &s : DecodeDatagram(d))
                all.push_back(s);
        return all;
    }
    std::vector<uint8_t> Commands() const
    {
        std::vector<uint8_t> cmds;
        for (const auto &s : Segments())
            cmds.push_back(s.cmd);
        return cmds;
    }
};

// Agent settings: windows 256, no-delay, 10 ms interval, fast resend 10, no congestion window.
void Tune(Kcp &k)
{
    k.SetWindowSize(256, 256);
    k.SetNoDelay(1, 10, 10, 1);
    k.SetMinRto(10);
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

}  // namespace

using AckDatagrams = std::vector<std::vector<uint32_t>>; // sequence numbers acknowledged, per datagram
Q_DECLARE_METATYPE(AckDatagrams)
Q_DECLARE_METATYPE(std::vector<uint32_t>)

class TestKcp : public QObject
{
    Q_OBJECT
private slots:
    void creationValues();
    void segmentHeaderOnTheWire();
    void streamModeSegmentLimit_data();
    void streamModeSegmentLimit();
    void receiveLimit();
    void receiveResults();
    void controlMessageIsCountedAndSkipped();
    void rtoUpdate_data();
    void rtoUpdate();
    void rttSamplesOnlyFromAcksOfSegmentsInFlight_data();
    void rttSamplesOnlyFromAcksOfSegmentsInFlight();
    void peerClosingFirstGets85Then86();
    void handshakeLinesGoToTheLog_data();
    void handshakeLinesGoToTheLog();
    void closeHandshakeBetweenTwoPeers();
    void deferredAnswerKeepsTheStreamOpenUntilItCloses();
    void sendOnceThePeerAskedToClose_data();
    void sendOnceThePeerAskedToClose();
    void endOfStreamWaitsForDataBeforeClose();
    void perSecondHistories();
    void skippedSegmentsGoAgainAtOnce_data();
    void skippedSegmentsGoAgainAtOnce();
    void transferOverLossyPath_data();
    void transferOverLossyPath();
    void rejectsForeignAndBrokenDatagrams_data();
    void rejectsForeignAndBrokenDatagrams();
};

void TestKcp::creationValues()
{
    Kcp k(7, nullptr);
    QCOMPARE(k.Mtu(), 1400);
    QCOMPARE(k.Mss(), 1376);
    QCOMPARE(k.SendWindow(), 32);
    QCOMPARE(k.RecvWindow(), 32);
    QCOMPARE(k.RemoteWindow(), 32);
    QCOMPARE(k.Rto(), 100u);
    QCOMPARE(k.MinRto(), 80u);
    QCOMPARE(k.Interval(), 100u);
    QCOMPARE(k.Ssthresh(), 2u);
    QCOMPARE(k.DeadLink(), 20u);
    QCOMPARE(Kcp::kProbeWait, 7000u);

    k.SetNoDelay(1, 1, 10, 1);
    QCOMPARE(k.Interval(), 10u);  // bounded below
    k.SetNoDelay(-1, 9000, -1, -1);
    QCOMPARE(k.Interval(), 5000u);  // bounded above
}

void TestKcp::segmentHeaderOnTheWire()
{
    Capture cap;
    Kcp k(0x01020304, cap.Fn());
    k.SetNoDelay(1, 10, 0, 1);
    const uint8_t payload[] = {'a', 'b', 'c'};
    QCOMPARE(k.Send(payload, 3), 0);
    k.Update(1000);
    QCOMPARE(int(cap.datagrams.size()), 1);
    const std::vector<uint8_t> expected = {
        0x04, 0x03, 0x02, 0x01,  // conv 0x01020304
        81,                      // cmd push
        0,                       // frg 0 (stream mode)
        32, 0,                   // wnd 32 free segments
        0xe8, 0x03, 0, 0,        // ts 1000
        0, 0, 0, 0,              // sn 0
        0, 0, 0, 0,              // una 0
        3, 0, 0, 0,              // len 3
        'a', 'b', 'c',
    };
    QCOMPARE(cap.datagrams[0], expected);
}

void TestKcp::streamModeSegmentLimit_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("segments");
    QTest::newRow("one byte") << 1 << 0 << 1;
    QTest::newRow("exactly one MSS") << 1376 << 0 << 1;
    QTest::newRow("one MSS and a byte") << 1377 << 0 << 2;
    QTest::newRow("agent chunk of 340,114 bytes") << 340114 << 0 << 248;
    QTest::newRow("255 segments accepted") << 1376 * 255 << 0 << 255;
    QTest::newRow("256 segments refused") << 1376 * 255 + 1 << -2 << 0;
}

void TestKcp::streamModeSegmentLimit()
{
    QFETCH(int, bytes);
    QFETCH(int, result);
    QFETCH(int, segments);
    Capture cap;
    Kcp k(1, cap.Fn());
    Tune(k);
    k.SetWindowSize(512, 512);
    const auto data = Pattern(size_t(bytes), 3);
    QCOMPARE(k.Send(data.data(), bytes), result);
    QCOMPARE(k.WaitSnd(), segments);
    k.Update(0);
    // The first flush is bounded by the peer's initial window of 32 segments.
    const auto segs = cap.Segments();
    QCOMPARE(int(segs.size()), std::min(segments, 32));
    std::vector<uint8_t> joined;
    for (const auto &s : segs) {
        QCOMPARE(int(s.frg), 0);
        QVERIFY(s.len <= 1376u);
        joined.insert(joined.end(), s.data.begin(), s.data.end());
    }
    if (result == 0)
        QVERIFY(std::equal(joined.begin(), joined.end(), data.begin()));
}

void TestKcp::receiveLimit()
{
    // A peer that fragments (frg counts down) can build a message larger than our buffer.
    Kcp k(1, nullptr);
    Tune(k);
    k.Update(0);
    const std::vector<uint8_t> part(1000, 0x5a);
    for (uint32_t i = 0; i < 3; ++i) {
        const auto seg = EncodeSegment(1, Kcp::CmdPush, i, 0, 0, 256, part, uint8_t(2 - i));
        QCOMPARE(k.Input(seg.data(), long(seg.size())), 0);
    }
    QCOMPARE(k.PeekSize(), 3000);
    std::vector<uint8_t> buf(3000);
    QCOMPARE(k.Recv(buf.data(), 2999), -3);
    QCOMPARE(k.Recv(buf.data(), 3000), 3000);
}

void TestKcp::receiveResults()
{
    Kcp k(1, nullptr);
    Tune(k);
    k.Update(0);
    uint8_t buf[2048];
    QCOMPARE(k.Recv(buf, sizeof buf), -1);  // nothing yet, peer still open

    const auto data = EncodeSegment(1, Kcp::CmdPush, 0, 0, 0, 256, {1, 2, 3});
    k.Input(data.data(), long(data.size()));
    // The peer closes right after its one segment (end of stream at sn 1).
    const auto close = EncodeSegment(1, Kcp::CmdClose, 1);
    k.Input(close.data(), long(close.size()));
    QCOMPARE(k.Recv(buf, sizeof buf), 3);
    QCOMPARE(k.Recv(buf, sizeof buf), 0);  // empty and the peer has closed
    QCOMPARE(k.Recv(buf, sizeof buf), 0);
}

void TestKcp::controlMessageIsCountedAndSkipped()
{
    Kcp k(1, nullptr);
    Tune(k);
    k.Update(0);
    const auto ctl = EncodeSegment(1, Kcp::CmdControl, 0, 0, 0, 256, {'p', 'i', 'n', 'g'});
    const auto data = EncodeSegment(1, Kcp::CmdPush, 1, 0, 0, 256, {'x', 'y'});
    // Delivered out of order: the control message still comes first, in sequence.
    k.Input(data.data(), long(data.size()));
    k.Input(ctl.data(), long(ctl.size()));
    uint8_t buf[64];
    QCOMPARE(k.Recv(buf, sizeof buf), -4);
    QCOMPARE(k.Stats().commands, uint64_t(1));
    QCOMPARE(k.Recv(buf, sizeof buf), 2);
    QCOMPARE(buf[0], uint8_t('x'));
    QCOMPARE(k.Recv(buf, sizeof buf), -1);

    // A control message is sent like data: as command 87, in sequence.
    Capture cap;
    Kcp s(2, cap.Fn());
    Tune(s);
    const uint8_t msg[] = {'c'};
    QCOMPARE(s.SendControl(msg, 1), 0);
    s.Update(0);
    QCOMPARE(cap.Commands(), std::vector<uint8_t>{Kcp::CmdControl});
}

void TestKcp::rtoUpdate_data()
{
    QTest::addColumn<QList<int>>("rtts");
    QTest::addColumn<int>("minRto");
    QTest::addColumn<int>("rto");
    // srtt 40, rttval 20: 40 + max(1, 80)
    QTest::newRow("first sample 40 ms") << QList<int>{40} << 10 << 120;
    // srtt 1, rttval 0: the variance term is max(1, 0) = 1, not the interval
    QTest::newRow("no variance adds 1 ms") << QList<int>{1} << 1 << 2;
    QTest::newRow("minimum RTO bounds below") << QList<int>{1} << 80 << 80;
    QTest::newRow("long round trip bounded by 10 s") << QList<int>{20000} << 10 << 10000;
    // srtt 40 -> (7*40+40)/8 = 40, rttval (3*20+0)/4 = 15: 40 + 60
    QTest::newRow("second equal sample") << QList<int>{40, 40} << 10 << 100;
}

void TestKcp::rtoUpdate()
{
    QFETCH(QList<int>, rtts);
    QFETCH(int, minRto);
    QFETCH(int, rto);
    Kcp k(1, nullptr);
    k.SetNoDelay(1, 10, 0, 1);
    k.SetMinRto(uint32_t(minRto));
    uint32_t now = 100000;
    uint32_t sn = 0;
    for (int rtt : rtts) {
        const uint8_t b = 0;
        k.Send(&b, 1);
        k.Update(now);  // sends sn at ts = now
        const uint32_t sentAt = now;
        now += uint32_t(rtt);
        k.Update(now);
        const auto ack = EncodeSegment(1, Kcp::CmdAck, sn, sentAt, 0, 256);
        k.Input(ack.data(), long(ack.size()));
        ++sn;
    }
    QCOMPARE(int(k.Rto()), rto);
}

// One 40 ms sample sets the RTO to 120 (see rtoUpdate), then sn 1 is sent and one more ACK arrives:
// only an ACK of a segment still in flight may move the estimate, and no echoed time stamp, however
// old, may overflow it.
void TestKcp::rttSamplesOnlyFromAcksOfSegmentsInFlight_data()
{
    QTest::addColumn<int>("snOffset");  // added to the in-flight sn 1
    QTest::addColumn<int>("una");       // the ACK's una field
    QTest::addColumn<uint32_t>("age");  // how long ago the echoed ts lies, ms
    QTest::addColumn<int>("rto");
    // srtt 40 -> 40, rttval 20 -> 15: 40 + 60
    QTest::newRow("in flight, 40 ms, una past it") << 0 << 2 << 40u << 100;
    QTest::newRow("in flight, 40 ms, una before it") << 0 << 1 << 40u << 100;
    QTest::newRow("never sent, ts 2^31 ms ago") << 5 << 1 << 0x7fffffffu << 120;
    QTest::newRow("never sent, 5 s") << 5 << 1 << 5000u << 120;
    QTest::newRow("already acknowledged, 5 s") << -1 << 1 << 5000u << 120;
    // The sample is bounded by the largest RTO, so the estimate stays finite and recovers.
    QTest::newRow("in flight, ts 2^31 ms ago") << 0 << 2 << 0x7fffffffu << int(Kcp::kMaxRto);
}

void TestKcp::rttSamplesOnlyFromAcksOfSegmentsInFlight()
{
    QFETCH(int, snOffset);
    QFETCH(int, una);
    QFETCH(uint32_t, age);
    QFETCH(int, rto);
    Kcp k(1, nullptr);
    k.SetNoDelay(1, 10, 0, 1);
    k.SetMinRto(10);
    uint32_t now = 100000;
    const uint8_t b = 0;
    k.Send(&b, 1);
    k.Update(now);  // sn 0 at ts 100000
    now += 40;
    k.Update(now);
    const auto first = EncodeSegment(1, Kcp::CmdAck, 0, now - 40, 1, 256);
    k.Input(first.data(), long(first.size()));
    QCOMPARE(int(k.Rto()), 120);

    k.Send(&b, 1);
    k.Update(now);  // sn 1 in flight
    now += 40;
    k.Update(now);
    const auto ack = EncodeSegment(1, Kcp::CmdAck, uint32_t(1 + snOffset), now - age, uint32_t(una), 256);
    k.Input(ack.data(), long(ack.size()));
    QCOMPARE(int(k.Rto()), rto);
}

void TestKcp::peerClosingFirstGets85Then86()
{
    Capture cap;
    Kcp k(9, cap.Fn());
    Tune(k);
    k.Update(0);
    cap.datagrams.clear();

    const auto close = EncodeSegment(9, Kcp::CmdClose, 0);
    k.Input(close.data(), long(close.size()));
    QVERIFY(k.PeerClosed());
    QVERIFY(!k.HandshakeComplete());
    k.Update(10);  // next flush answers with our own close request
    QCOMPARE(cap.Commands(), std::vector<uint8_t>{Kcp::CmdClose});

    cap.datagrams.clear();
    const auto ack = EncodeSegment(9, Kcp::CmdCloseAck, 0);
    k.Input(ack.data(), long(ack.size()));
    QVERIFY(k.HandshakeComplete());
    k.Update(20);
    QCOMPARE(cap.Commands(), std::vector<uint8_t>{Kcp::CmdCloseAck});
    QVERIFY(!k.Finished());
    k.Input(ack.data(), long(ack.size()));
    QVERIFY(k.Finished());
}

void TestKcp::handshakeLinesGoToTheLog_data()
{
    QTest::addColumn<bool>("closedFirst");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("peer closes first") << false << QStringList{"only recv 85, kcp close first : 0\n"};
    QTest::newRow("this side closed first") << true << QStringList{"send 85, recv 85\n"};
}

void TestKcp::handshakeLinesGoToTheLog()
{
    QFETCH(bool, closedFirst);
    QFETCH(QStringList, lines);
    QStringList logged;
    Kcp k(9, nullptr);
    k.SetLog([&](const char *line) { logged << QString::fromLatin1(line); });
    Tune(k);
    k.Update(0);
    if (closedFirst)
        k.Close();
    const auto close = EncodeSegment(9, Kcp::CmdClose, 0);
    k.Input(close.data(), long(close.size()));
    k.Input(close.data(), long(close.size()));  // a repeated request is not reported again
    QCOMPARE(logged, lines);
}

void TestKcp::closeHandshakeBetweenTwoPeers()
{
    std::unique_ptr<Kcp> a, b;
    std::vector<std::vector<uint8_t>> toB, toA;
    a.reset(new Kcp(5, [&](const uint8_t *d, int n) { toB.emplace_back(d, d + n); }));
    b.reset(new Kcp(5, [&](const uint8_t *d, int n) { toA.emplace_back(d, d + n); }));
    Tune(*a);
    Tune(*b);
    a->Close();
    for (uint32_t t = 0; t < 200 && !(a->Finished() && b->Finished()); t += 10) {
        a->Update(t);
        b->Update(t);
        for (auto &d : toB)
            b->Input(d.data(), long(d.size()));
        toB.clear();
        for (auto &d : toA)
            a->Input(d.data(), long(d.size()));
        toA.clear();
    }
    QVERIFY(a->HandshakeComplete());
    QVERIFY(b->HandshakeComplete());
    QVERIFY(a->Finished());
    QVERIFY(b->Finished());
    uint8_t buf[16];
    QCOMPARE(b->Recv(buf, sizeof buf), 0);
    const uint8_t x = 1;
    QCOMPARE(a->Send(&x, 1), -1);  // nothing more after closing
}

// A side that answers a close request only when it closes itself can go on sending after the
// peer finished; the peer reads all of it, then the end of stream, and the handshake completes.
void TestKcp::deferredAnswerKeepsTheStreamOpenUntilItCloses()
{
    std::vector<std::vector<uint8_t>> toB, toA;
    std::unique_ptr<Kcp> a(new Kcp(6, [&](const uint8_t *d, int n) { toB.emplace_back(d, d + n); }));
    std::unique_ptr<Kcp> b(new Kcp(6, [&](const uint8_t *d, int n) { toA.emplace_back(d, d + n); }));
    Tune(*a);
    Tune(*b);
    b->SetAnswerCloseAtOnce(false);
    const auto later = Pattern(5000, 9);
    std::vector<uint8_t> got;
    uint8_t buf[Kcp::kMaxMessage];
    int end = -1;
    a->Close();
    for (uint32_t t = 0; t < 2000 && !(a->Finished() && b->HandshakeComplete()); t += 10) {
        if (t == 300) {
            QVERIFY(b->PeerClosed());
            QVERIFY(!a->HandshakeComplete());  // b has not answered yet
            QCOMPARE(b->Send(later.data(), int(later.size())), 0);
        }
        if (t == 600)
            b->Close();
        a->Update(t);
        b->Update(t);
        for (auto &d : toB)
            b->Input(d.data(), long(d.size()));
        toB.clear();
        for (auto &d : toA)
            a->Input(d.data(), long(d.size()));
        toA.clear();
        int r;
        while (end != 0 && (r = a->Recv(buf, sizeof buf)) != -1) {
            if (r == 0)
                end = 0;
            else if (r > 0)
                got.insert(got.end(), buf, buf + r);
        }
    }
    QVERIFY(got == later);
    QCOMPARE(end, 0);
    QVERIFY(a->Finished());
    QVERIFY(b->HandshakeComplete());
}

// The answer to a peer's close request carries where this side's stream ends; bytes offered after
// it went out could never be delivered (the peer reports the end of stream first), so Send refuses
// them. Before the answer, or with the answer deferred, they go out and the end moves past them.
void TestKcp::sendOnceThePeerAskedToClose_data()
{
    QTest::addColumn<bool>("answerAtOnce");
    QTest::addColumn<bool>("flushFirst");  // this side flushed between the request and the Send
    QTest::addColumn<int>("result");       // of Send and of SendControl
    QTest::addColumn<QList<uint>>("ends"); // sn of each 85 sent by the next flush
    QTest::newRow("answer at once, already sent") << true << true << -1 << QList<uint>{0};
    QTest::newRow("answer at once, not yet sent") << true << false << 0 << QList<uint>{2};
    QTest::newRow("answer deferred") << false << true << 0 << QList<uint>{};
}

void TestKcp::sendOnceThePeerAskedToClose()
{
    QFETCH(bool, answerAtOnce);
    QFETCH(bool, flushFirst);
    QFETCH(int, result);
    QFETCH(QList<uint>, ends);
    Capture cap;
    Kcp k(9, cap.Fn());
    Tune(k);
    k.SetAnswerCloseAtOnce(answerAtOnce);
    k.Update(0);
    const auto close = EncodeSegment(9, Kcp::CmdClose, 0);
    k.Input(close.data(), long(close.size()));
    if (flushFirst)
        k.Update(10);
    cap.datagrams.clear();
    const uint8_t x = 7;
    QCOMPARE(k.Send(&x, 1), result);
    QCOMPARE(k.SendControl(&x, 1), result);
    k.Update(20);
    QList<uint> announced;
    for (const auto &seg : cap.Segments())
        if (seg.cmd == Kcp::CmdClose)
            announced << seg.sn;
    QCOMPARE(announced, ends);
}

void TestKcp::endOfStreamWaitsForDataBeforeClose()
{
    // The sender closes while its data is still on the way; the first datagram is lost.
    Kcp a(3, nullptr);
    Capture cap;
    Kcp sender(3, cap.Fn());
    Tune(sender);
    Tune(a);
    const auto data = Pattern(3000, 9);
    sender.Send(data.data(), int(data.size()));
    sender.Close();
    sender.Update(0);
    a.Update(0);
    auto datagrams = cap.datagrams;
    // Everything but the datagram with the last data segment (sn 2) arrives, the close included.
    size_t lost = datagrams.size();
    for (size_t i = 0; i < datagrams.size(); ++i) {
        for (const auto &seg : DecodeDatagram(datagrams[i]))
            if (seg.cmd == Kcp::CmdPush && seg.sn == 2)
                lost = i;
    }
    QVERIFY(lost < datagrams.size());
    for (size_t i = 0; i < datagrams.size(); ++i)
        if (i != lost)
            a.Input(datagrams[i].data(), long(datagrams[i].size()));
    QVERIFY(a.PeerClosed());
    uint8_t buf[4096];
    QCOMPARE(a.Recv(buf, sizeof buf), 1376);
    QCOMPARE(a.Recv(buf, sizeof buf), 1376);
    QCOMPARE(a.Recv(buf, sizeof buf), -1);  // the close arrived, the data before it did not
    a.Input(datagrams[lost].data(), long(datagrams[lost].size()));
    std::vector<uint8_t> got(data.begin(), data.begin() + 2752);
    int r;
    while ((r = a.Recv(buf, sizeof buf)) > 0)
        got.insert(got.end(), buf, buf + r);
    QCOMPARE(r, 0);
    QCOMPARE(got, data);
}

void TestKcp::perSecondHistories()
{
    std::unique_ptr<Kcp> a, b;
    VirtualPath ab(1, 0, 5, 0), ba(2, 0, 5, 0);
    uint32_t now = 0;
    a.reset(new Kcp(4, [&](const uint8_t *d, int n) { ab.Push(now, d, n); }));
    b.reset(new Kcp(4, [&](const uint8_t *d, int n) { ba.Push(now, d, n); }));
    Tune(*a);
    Tune(*b);
    const auto chunk = Pattern(10000, 4);
    uint8_t buf[4096];
    uint64_t received = 0;
    // 10,000 bytes every 100 ms for 3.5 s: 100,000 bytes per second once running.
    for (now = 0; now <= 3500; now += 5) {
        if (now % 100 == 0)
            a->Send(chunk.data(), int(chunk.size()));
        ab.Deliver(now, *b);
        ba.Deliver(now, *a);
        a->Update(now);
        b->Update(now);
        int r;
        while ((r = b->Recv(buf, sizeof buf)) > 0)
            received += uint64_t(r);
    }
    // Samples are taken on the first update more than 1,000 ms after the previous one.
    const uint32_t *acked = a->AckedHistory();
    const uint32_t *got = b->ReceivedHistory();
    for (int i = 1; i < 3; ++i) {
        QVERIFY2(acked[i] >= 90000 && acked[i] <= 110000, qPrintable(QString::number(acked[i])));
        QVERIFY2(got[i] >= 90000 && got[i] <= 110000, qPrintable(QString::number(got[i])));
    }
    QCOMPARE(acked[3], 0u);  // only three full seconds passed
    const double mean = (double(acked[0]) + acked[1] + acked[2]) / 5.0;
    QCOMPARE(a->MeanAckedPerSecond(), mean);
    QVERIFY(received > 300000);
}

void TestKcp::skippedSegmentsGoAgainAtOnce_data()
{
    QTest::addColumn<AckDatagrams>("acks");
    QTest::addColumn<std::vector<uint32_t>>("resent");
    QTest::newRow("nine acknowledgements past the hole: not yet")
        << AckDatagrams{{1, 2, 3, 4, 5, 6, 7, 8, 9}} << std::vector<uint32_t>{};
    QTest::newRow("ten past the hole in one datagram")
        << AckDatagrams{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}} << std::vector<uint32_t>{0};
    QTest::newRow("ten past the hole over ten datagrams")
        << AckDatagrams{{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}} << std::vector<uint32_t>{0};
    QTest::newRow("two holes, both skipped ten times")
        << AckDatagrams{{1, 2, 3, 4, 6, 7}, {8, 9, 10, 11, 12, 13, 14, 15}} << std::vector<uint32_t>{0, 5};
    QTest::newRow("two holes, only the first skipped ten times")
        << AckDatagrams{{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14}} << std::vector<uint32_t>{0};
}

void TestKcp::skippedSegmentsGoAgainAtOnce()
{
    // Sixteen segments leave in one flush at 0 ms, the peer acknowledges some of them, and the
    // clock has not reached the next flush: only the segments skipped ten times go again, and the
    // data queued after the flush stays queued.
    QFETCH(AckDatagrams, acks);
    QFETCH(std::vector<uint32_t>, resent);
    Capture cap;
    Kcp k(5, cap.Fn());
    Tune(k);
    const auto first = Pattern(16 * 1376, 8);
    QCOMPARE(k.Send(first.data(), int(first.size())), 0);
    k.Update(0);
    QCOMPARE(int(cap.Segments().size()), 16);
    const auto later = Pattern(3 * 1376, 9);
    QCOMPARE(k.Send(later.data(), int(later.size())), 0);
    cap.datagrams.clear();

    for (const auto &datagram : acks) {
        std::vector<uint8_t> bytes;
        for (uint32_t sn : datagram) {
            const auto ack = EncodeSegment(5, Kcp::CmdAck, sn, 0, 0); // echoes ts 0; una 0: sn 0 missing
            bytes.insert(bytes.end(), ack.begin(), ack.end());
        }
        QCOMPARE(k.Input(bytes.data(), long(bytes.size())), 0);
    }
    k.Update(3);
    QCOMPARE(k.ResendSkipped(), int(resent.size()));
    const auto segments = cap.Segments();
    std::vector<uint32_t> sent;
    for (const auto &s : segments)
        sent.push_back(s.sn);
    QCOMPARE(sent, resent);
    for (const auto &s : segments) {
        QCOMPARE(int(s.cmd), int(Kcp::CmdPush));
        QCOMPARE(s.ts, 3u);
        QCOMPARE(s.data, std::vector<uint8_t>(first.begin() + s.sn * 1376, first.begin() + (s.sn + 1) * 1376));
    }
    QCOMPARE(k.Stats().fastResends, uint64_t(resent.size()));
    QCOMPARE(k.ResendSkipped(), 0); // each skip count starts again after its resend
}

void TestKcp::transferOverLossyPath_data()
{
    QTest::addColumn<double>("loss");
    QTest::addColumn<int>("jitter");
    QTest::newRow("clean") << 0.0 << 0;
    QTest::newRow("10% loss") << 0.10 << 0;
    QTest::newRow("30% loss with reordering jitter") << 0.30 << 15;
}

void TestKcp::transferOverLossyPath()
{
    QFETCH(double, loss);
    QFETCH(int, jitter);
    std::unique_ptr<Kcp> a, b;
    VirtualPath ab(11, loss, 10, uint32_t(jitter)), ba(12, loss, 10, uint32_t(jitter));
    uint32_t now = 0;
    a.reset(new Kcp(6, [&](const uint8_t *d, int n) { ab.Push(now, d, n); }));
    b.reset(new Kcp(6, [&](const uint8_t *d, int n) { ba.Push(now, d, n); }));
    Tune(*a);
    Tune(*b);
    const auto data = Pattern(2 * 1024 * 1024, 21);
    size_t offset = 0;
    std::vector<uint8_t> got;
    got.reserve(data.size());
    std::vector<uint8_t> buf(Kcp::kMaxMessage);
    for (now = 0; now < 120000 && got.size() < data.size(); now += 2) {
        while (offset < data.size() && a->WaitSnd() < 256) {
            const int n = int(std::min<size_t>(50000, data.size() - offset));
            QCOMPARE(a->Send(data.data() + offset, n), 0);
            offset += size_t(n);
        }
        ab.Deliver(now, *b);
        ba.Deliver(now, *a);
        a->Update(now);
        b->Update(now);
        int r;
        while ((r = b->Recv(buf.data(), int(buf.size()))) > 0)
            got.insert(got.end(), buf.begin(), buf.begin() + r);
    }
    QCOMPARE(got.size(), data.size());
    QVERIFY(got == data);
    if (loss > 0)
        QVERIFY(a->Stats().timeoutResends + a->Stats().fastResends > 0);
}

void TestKcp::rejectsForeignAndBrokenDatagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("result");
    auto bytes = [](const std::vector<uint8_t> &v) {
        return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
    };
    QTest::newRow("other conversation") << bytes(EncodeSegment(2, Kcp::CmdPush, 0, 0, 0, 256, {1})) << -1;
    QTest::newRow("shorter than a header") << QByteArray(23, '\0') << -1;
    auto truncated = EncodeSegment(1, Kcp::CmdPush, 0, 0, 0, 256, {1, 2, 3});
    truncated.pop_back();
    QTest::newRow("payload cut short") << bytes(truncated) << -2;
    QTest::newRow("unknown command 88") << bytes(EncodeSegment(1, 88, 0)) << -3;
}

void TestKcp::rejectsForeignAndBrokenDatagrams()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, result);
    Kcp k(1, nullptr);
    k.Update(0);
    QCOMPARE(k.Input(reinterpret_cast<const uint8_t *>(datagram.constData()), datagram.size()), result);
    uint8_t buf[16];
    QCOMPARE(k.Recv(buf, sizeof buf), -1);
}

QTEST_GUILESS_MAIN(TestKcp)
#include "tst_kcp.moc"
