// The session bridge without sockets: a scripted TCP side, a KCP peer behind a virtual link, and
// a virtual clock moved in 10 ms steps. Covers how sessions end (partial writes, peer close,
// client done, failures, silence), the half-close variant, reading while a write waits, the idle
// findings and the linger of closed sessions.
#include "kcp.h"
#include "kcpwire.h"
#include "netio.h"
#include "sessionbridge.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

using End = SessionBridge::End;
using State = SessionBridge::State;

Q_DECLARE_METATYPE(SessionBridge::End)

namespace {

constexpr uint32_t kConv = 77;
constexpr uint64_t kStart = 100000;  // virtual start time, ms

QByteArray Pattern(int size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

/// The TCP side as a script: what the client sends, how much each write may take, failures.
class ScriptedStream : public BridgeStream
{
public:
    QByteArray toRead;        ///< bytes the client has yet to send
    bool endAfterData = false;  ///< end of stream once toRead is empty
    bool readError = false;     ///< a read fails once toRead is empty
    int writeRoom = -1;         ///< bytes one write may take; -1: all
    bool writeBlocked = false;  ///< writes take nothing (would block)
    int writeErrorAt = -1;      ///< writes fail once this many bytes were written
    QByteArray written;
    int partialWrites = 0;
    int closeCalls = 0;

    long Read(uint8_t *buffer, size_t len) override
    {
        if (closeCalls)
            return NetIO::kError;
        if (!toRead.isEmpty()) {
            const int n = int(std::min<size_t>(len, size_t(toRead.size())));
            std::memcpy(buffer, toRead.constData(), size_t(n));
            toRead.remove(0, n);
            return n;
        }
        if (readError)
            return NetIO::kError;
        return endAfterData ? 0 : NetIO::kWouldBlock;
    }
    long Write(const uint8_t *data, size_t len) override
    {
        if (closeCalls || (writeErrorAt >= 0 && written.size() >= writeErrorAt))
            return NetIO::kError;
        if (writeBlocked)
            return NetIO::kWouldBlock;
        size_t n = writeRoom < 0 ? len : std::min(len, size_t(writeRoom));
        if (writeErrorAt >= 0)
            n = std::min(n, size_t(writeErrorAt - written.size()));
        if (n == 0)
            return NetIO::kWouldBlock;
        if (n < len)
            ++partialWrites;
        written.append(reinterpret_cast<const char *>(data), int(n));
        return long(n);
    }
    void Close() override { ++closeCalls; }
};

/// One bridged session against a KCP peer ("the far side") on a virtual link with 5 ms delay.
struct Session {
    uint64_t now = kStart;
    ScriptedStream tcp;
    BridgeCounters counters;
    std::vector<uint8_t> scratch;
    VirtualPath up{1, 0.0, 5, 0}, down{2, 0.0, 5, 0};
    std::unique_ptr<Kcp> kcp, peer;
    std::unique_ptr<SessionBridge> bridge;
    std::vector<uint8_t> peerBuffer = std::vector<uint8_t>(size_t(Kcp::kMaxMessage));

    // The far side's application.
    QByteArray peerReceived;
    QByteArray peerToSend;
    uint64_t peerSendsAt = 0;  ///< the far side queues all of peerToSend at this time
    bool peerCloses = false;   ///< closes once everything of peerToSend was acknowledged
    bool peerSilent = false;   ///< receives and sends nothing at all

    explicit Session(const SessionBridge::Options &options)
    {
        kcp.reset(new Kcp(kConv, [this](const uint8_t *d, int n) { up.Push(uint32_t(now), d, n); }));
        peer.reset(new Kcp(kConv, [this](const uint8_t *d, int n) {
            if (!peerSilent)
                down.Push(uint32_t(now), d, n);
        }));
        for (Kcp *k : {kcp.get(), peer.get()}) {
            k->SetWindowSize(256, 256);
            k->SetNoDelay(1, 10, 10, 1);
            k->SetMinRto(10);
            k->Update(uint32_t(now));
        }
        bridge.reset(new SessionBridge(*kcp, tcp, counters, scratch, options, now));
    }

    /// Moves the virtual clock on by one 10 ms step and lets both sides work.
    void Step()
    {
        now += 10;
        if (!peerSilent)
            up.Deliver(uint32_t(now), *peer);
        int r;
        while ((r = peer->Recv(peerBuffer.data(), int(peerBuffer.size()))) > 0)
            peerReceived.append(reinterpret_cast<const char *>(peerBuffer.data()), r);
        while (now >= peerSendsAt && !peerToSend.isEmpty()) {
            const int n = std::min(peerToSend.size(), 300000);
            peer->Send(reinterpret_cast<const uint8_t *>(peerToSend.constData()), n);
            peerToSend.remove(0, n);
        }
        if (peerCloses && peerToSend.isEmpty() && peer->WaitSnd() == 0 && !peer->IsClosing())
            peer->Close();
        peer->Update(uint32_t(now));

        if (down.Deliver(uint32_t(now), *kcp) > 0)
            bridge->NoteDatagram(now);
        kcp->Update(uint32_t(now));
        bridge->Pump(now, true);
    }

    /// Steps until the bridge closed or `limitMs` of virtual time passed.
    bool RunUntilClosed(uint64_t limitMs = 60000)
    {
        const uint64_t end = now + limitMs;
        while (!bridge->IsClosed() && now < end)
            Step();
        return bridge->IsClosed();
    }
};

}  // namespace

class TestSessionBridge : public QObject
{
    Q_OBJECT
private slots:
    void endings_data();
    void endings();
    void partialWriteWaitsInWriteTcp();
    void blockedWriteAndTcpReading_data();
    void blockedWriteAndTcpReading();
    void idleFindings_data();
    void idleFindings();
    void linger_data();
    void linger();
    void lingerWithARealPeer();
};

void TestSessionBridge::endings_data()
{
    QTest::addColumn<int>("clientBytes");  // what the local client sends
    QTest::addColumn<bool>("clientEnds");  // and then ends its stream
    QTest::addColumn<int>("peerBytes");    // what the far side sends
    QTest::addColumn<int>("peerSendsAtMs");
    QTest::addColumn<bool>("peerCloses");
    QTest::addColumn<int>("writeRoom");     // bytes one TCP write takes, -1 all
    QTest::addColumn<bool>("readError");
    QTest::addColumn<int>("writeErrorAt");  // -1 none
    QTest::addColumn<bool>("peerSilent");
    QTest::addColumn<bool>("halfClose");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<End>("end");
    QTest::addColumn<bool>("allDelivered");  // both directions complete

    const int c = 340114;
    QTest::newRow("client done: closes once the peer has everything")
        << 500000 << true << 0 << 0 << false << -1 << false << -1 << false << false << c << End::TcpFinished << true;
    QTest::newRow("peer closes: everything before its close is written")
        << 0 << false << 400000 << 0 << true << -1 << false << -1 << false << false << c << End::KcpStreamEnded
        << true;
    QTest::newRow("both ways at once, then the peer closes")
        << 300000 << false << 300000 << 0 << true << -1 << false << -1 << false << false << c
        << End::KcpStreamEnded << true;
    QTest::newRow("partial writes of 1000 bytes")
        << 0 << false << 300000 << 0 << true << 1000 << false << -1 << false << false << c << End::KcpStreamEnded
        << true;
    QTest::newRow("partial writes of 1 byte")
        << 0 << false << 2000 << 0 << true << 1 << false << -1 << false << false << c << End::KcpStreamEnded
        << true;
    // The far side's answer is larger than one window: part of it is still queued there when
    // the client's bytes were acknowledged.
    QTest::newRow("client done first, no half-close: the far side's answer is cut off")
        << 1000 << true << 600000 << 0 << false << -1 << false << -1 << false << false << c << End::TcpFinished
        << false;
    QTest::newRow("client done first, half-close: the far side's queued answer still arrives")
        << 1000 << true << 600000 << 0 << false << -1 << false << -1 << false << true << c
        << End::KcpStreamEnded << true;
    QTest::newRow("TCP read error") << 5000 << false << 0 << 0 << false << -1 << true << -1 << false << false << c
                                    << End::TcpReadError << false;
    QTest::newRow("TCP write error midway") << 0 << false << 100000 << 0 << true << -1 << false << 50000 << false
                                            << false << c << End::TcpWriteError << false;
    QTest::newRow("KCP refuses a read of 256 segments")
        << 400000 << false << 0 << 0 << false << -1 << false << -1 << false << false << 400000
        << End::KcpSendFailed << false;
    QTest::newRow("peer silent past the time-out")
        << 2000 << false << 0 << 0 << false << -1 << false << -1 << true << false << c << End::PeerSilent << false;
}

void TestSessionBridge::endings()
{
    QFETCH(int, clientBytes);
    QFETCH(bool, clientEnds);
    QFETCH(int, peerBytes);
    QFETCH(int, peerSendsAtMs);
    QFETCH(bool, peerCloses);
    QFETCH(int, writeRoom);
    QFETCH(bool, readError);
    QFETCH(int, writeErrorAt);
    QFETCH(bool, peerSilent);
    QFETCH(bool, halfClose);
    QFETCH(int, chunk);
    QFETCH(End, end);
    QFETCH(bool, allDelivered);

    SessionBridge::Options o;
    o.silenceMs = 3000;
    o.halfClose = halfClose;
    o.chunkSize = chunk;
    Session s(o);
    const QByteArray fromClient = Pattern(clientBytes, 1), fromPeer = Pattern(peerBytes, 2);
    s.tcp.toRead = fromClient;
    s.tcp.endAfterData = clientEnds;
    s.tcp.readError = readError;
    s.tcp.writeRoom = writeRoom;
    s.tcp.writeErrorAt = writeErrorAt;
    s.peerToSend = fromPeer;
    s.peerSendsAt = kStart + uint64_t(peerSendsAtMs);
    s.peerCloses = peerCloses;
    s.peerSilent = peerSilent;

    QVERIFY(s.RunUntilClosed());
    QCOMPARE(int(s.bridge->Ended()), int(end));
    if (end == End::TcpFinished)
        QCOMPARE(s.kcp->WaitSnd(), 0);  // not before the far side acknowledged the last byte
    QCOMPARE(int(s.bridge->GetState()), int(State::Closed));
    QCOMPARE(s.tcp.closeCalls, 1);
    QVERIFY(s.kcp->IsClosing());  // the close handshake starts with the next flush
    QCOMPARE(s.bridge->PendingBytes(), size_t(0));
    // Everything the bridge wrote is an unbroken prefix of what the peer sent, counted once.
    QVERIFY(fromPeer.startsWith(s.tcp.written));
    QCOMPARE(s.counters.tcpWritten.load(), uint64_t(s.tcp.written.size()));
    if (writeRoom > 0)
        QVERIFY(s.tcp.partialWrites > 0);
    if (allDelivered) {
        QCOMPARE(s.tcp.written.size(), fromPeer.size());
        // Let the far side take in what is still on the link.
        for (int i = 0; i < 100 && s.peerReceived.size() < fromClient.size(); ++i)
            s.Step();
        QCOMPARE(s.peerReceived.size(), fromClient.size());
        QVERIFY(s.peerReceived == fromClient);
        QCOMPARE(s.counters.tcpRead.load(), uint64_t(fromClient.size()));
    } else {
        QVERIFY(s.tcp.written.size() < fromPeer.size() || fromPeer.isEmpty());
    }
    if (end == End::PeerSilent) {
        // Closed on the first pass more than 3 s after the last datagram from the peer.
        QCOMPARE(s.bridge->ClosedAt() - s.bridge->LastDatagram(), uint64_t(3010));
    }
    // A closed bridge stays closed and does nothing more.
    const QByteArray before = s.tcp.written;
    QCOMPARE(int(s.bridge->Pump(s.now + 10, true)), int(State::Closed));
    QCOMPARE(s.tcp.written, before);
    QCOMPARE(s.tcp.closeCalls, 1);
}

void TestSessionBridge::partialWriteWaitsInWriteTcp()
{
    SessionBridge::Options o;
    Session s(o);
    s.peerToSend = Pattern(5000, 3);
    s.tcp.writeBlocked = true;
    for (int i = 0; i < 10; ++i)
        s.Step();
    // The first message found TCP full: the session waits in WriteTcp (0) with it.
    QCOMPARE(int(s.bridge->GetState()), 0);
    QVERIFY(s.bridge->WantsTcpWrite());
    QVERIFY(s.bridge->PendingBytes() > 0);
    const uint64_t writeBefore = s.bridge->LastTcpWrite();

    s.tcp.writeBlocked = false;
    s.Step();
    QCOMPARE(int(s.bridge->GetState()), 1);
    QVERIFY(!s.bridge->WantsTcpWrite());
    QCOMPARE(s.bridge->PendingBytes(), size_t(0));
    QCOMPARE(s.tcp.written, Pattern(5000, 3));
    QCOMPARE(s.bridge->LastTcpWrite(), s.now);
    QVERIFY(s.bridge->LastTcpWrite() > writeBefore);
}

void TestSessionBridge::blockedWriteAndTcpReading_data()
{
    QTest::addColumn<bool>("readWhileWriting");
    QTest::newRow("state table: WriteTcp waits for the write alone") << false;
    QTest::newRow("read while writing: the client's bytes still go out") << true;
}

void TestSessionBridge::blockedWriteAndTcpReading()
{
    QFETCH(bool, readWhileWriting);
    SessionBridge::Options o;
    o.readWhileWriting = readWhileWriting;
    Session s(o);
    s.peerToSend = Pattern(3000, 4);
    s.tcp.writeBlocked = true;
    for (int i = 0; i < 5; ++i)
        s.Step();
    QCOMPARE(int(s.bridge->GetState()), int(State::WriteTcp));
    QCOMPARE(s.bridge->WantsTcpRead(), readWhileWriting);

    const QByteArray request = Pattern(20000, 5);
    s.tcp.toRead = request;
    for (int i = 0; i < 20; ++i)
        s.Step();
    QCOMPARE(int(s.bridge->GetState()), int(State::WriteTcp));
    if (readWhileWriting)
        QCOMPARE(s.peerReceived, request);
    else
        QVERIFY(s.peerReceived.isEmpty());

    s.tcp.writeBlocked = false;
    for (int i = 0; i < 20; ++i)
        s.Step();
    QCOMPARE(s.peerReceived, request);
    QCOMPARE(s.tcp.written, Pattern(3000, 4));
}

void TestSessionBridge::idleFindings_data()
{
    QTest::addColumn<int>("readAgoMs");   // last TCP read this long before the check
    QTest::addColumn<int>("writeAgoMs");  // last TCP write this long before the check
    QTest::addColumn<bool>("readingIdle");
    QTest::addColumn<bool>("writingIdle");
    QTest::newRow("both recent") << 100 << 100 << false << false;
    QTest::newRow("exactly the limit is not idle") << 3000 << 3000 << false << false;
    QTest::newRow("reading idle only") << 3010 << 100 << true << false;
    QTest::newRow("writing idle only") << 100 << 3010 << false << true;
    QTest::newRow("idle both ways") << 4000 << 5000 << true << true;
}

void TestSessionBridge::idleFindings()
{
    QFETCH(int, readAgoMs);
    QFETCH(int, writeAgoMs);
    QFETCH(bool, readingIdle);
    QFETCH(bool, writingIdle);
    SessionBridge::Options o;
    Session s(o);
    const int latest = std::max(readAgoMs, writeAgoMs);
    const uint64_t check = s.now + uint64_t(latest) + 20;
    const uint64_t readAt = check - uint64_t(readAgoMs), writeAt = check - uint64_t(writeAgoMs);
    // One client byte is read at readAt; one byte of the far side, sent 10 ms before writeAt,
    // reaches the agent and is written at writeAt.
    while (s.now < check) {
        if (s.now + 10 == readAt)
            s.tcp.toRead = "x";
        if (s.now + 20 == writeAt) {
            const uint8_t b = 'y';
            s.peer->Send(&b, 1);
        }
        s.Step();
    }
    QCOMPARE(s.bridge->LastTcpRead(), readAt);
    QCOMPARE(s.bridge->LastTcpWrite(), writeAt);
    const SessionBridge::Idle idle = s.bridge->CheckIdle(check, 3000);
    QCOMPARE(idle.reading, readingIdle);
    QCOMPARE(idle.writing, writingIdle);
}

void TestSessionBridge::linger_data()
{
    QTest::addColumn<int>("answerAtMs");  // the peer's close request (85) arrives; -1 never
    QTest::addColumn<int>("ackAtMs");     // the peer's acknowledgement (86) arrives; -1 never
    QTest::addColumn<int>("freedAtMs");   // after the close
    QTest::newRow("peer never answers: 5 s") << -1 << -1 << 5000;
    QTest::newRow("peer answers, then falls silent: 1 s after the handshake") << 300 << -1 << 1300;
    QTest::newRow("handshake completes late: still a full second") << 4500 << -1 << 5500;
    QTest::newRow("peer acknowledges the completed handshake: at once") << 300 << 320 << 320;
    QTest::newRow("acknowledgement without a request completes the handshake") << -1 << 2000 << 3000;
}

void TestSessionBridge::linger()
{
    QFETCH(int, answerAtMs);
    QFETCH(int, ackAtMs);
    QFETCH(int, freedAtMs);
    Kcp kcp(kConv, nullptr);
    kcp.Update(uint32_t(kStart));
    kcp.Close();
    SessionLinger linger(kStart);
    const auto request = EncodeSegment(kConv, Kcp::CmdClose, 0);
    const auto ack = EncodeSegment(kConv, Kcp::CmdCloseAck, 0);
    int freedAt = -1;
    for (int t = 0; t <= 10000 && freedAt < 0; t += 10) {
        if (t == answerAtMs)
            kcp.Input(request.data(), long(request.size()));
        if (t == ackAtMs)
            kcp.Input(ack.data(), long(ack.size()));
        if (!linger.Keep(kcp, kStart + uint64_t(t)))
            freedAt = t;
        kcp.Update(uint32_t(kStart + uint64_t(t)));
    }
    QCOMPARE(freedAt, freedAtMs);
}

void TestSessionBridge::lingerWithARealPeer()
{
    // The client finishes; the far side's KCP answers the close request by itself. Both ends
    // leave long before their 5 s: each on the other's acknowledgement of the handshake.
    SessionBridge::Options o;
    Session s(o);
    s.tcp.toRead = Pattern(50000, 6);
    s.tcp.endAfterData = true;
    QVERIFY(s.RunUntilClosed(10000));
    QCOMPARE(int(s.bridge->Ended()), int(End::TcpFinished));
    SessionLinger mine(s.bridge->ClosedAt()), theirs(s.bridge->ClosedAt());
    uint64_t mineFreed = 0, theirsFreed = 0;
    while ((!mineFreed || !theirsFreed) && s.now < s.bridge->ClosedAt() + 6000) {
        s.Step();
        if (!mineFreed && !mine.Keep(*s.kcp, s.now))
            mineFreed = s.now;
        if (!theirsFreed && !theirs.Keep(*s.peer, s.now))
            theirsFreed = s.now;
    }
    QVERIFY(s.kcp->HandshakeComplete());
    QVERIFY(s.peer->HandshakeComplete());
    QVERIFY(mineFreed > 0 && mineFreed - s.bridge->ClosedAt() < 200);
    QVERIFY(theirsFreed > 0 && theirsFreed - s.bridge->ClosedAt() < 1200);
    QCOMPARE(s.peerReceived, Pattern(50000, 6));
}

QTEST_GUILESS_MAIN(TestSessionBridge)
#include "tst_sessionbridge.moc"
