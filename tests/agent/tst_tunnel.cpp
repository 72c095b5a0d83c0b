// End to end: TCP client -> agent -> KCP/UDP -> impaired relay -> tunnel server -> TCP sink.
#include "impairedrelay.h"
#include "jumpclock.h"
#include "kcp.h"
#include "rdpagent.h"
#include "rdpcleaner.h"
#include "tunnelpeers.h"
#include "tunnelserver.h"

#include <QtTest>

#include <memory>

namespace {

struct Reports {
    QMutex lock;
    QStringList lines;
    QList<QPair<double, double>> speeds;
    static void RunInfo(void *user, const char *line)
    {
        auto *self = static_cast<Reports *>(user);
        QMutexLocker locker(&self->lock);
        self->lines << QString::fromLatin1(line);
    }
    static void Speed(void *user, double acked, double received)
    {
        auto *self = static_cast<Reports *>(user);
        QMutexLocker locker(&self->lock);
        self->speeds << qMakePair(acked, received);
    }
    QStringList Lines()
    {
        QMutexLocker locker(&lock);
        return lines;
    }
    QList<QPair<double, double>> Speeds()
    {
        QMutexLocker locker(&lock);
        return speeds;
    }
};

/// The whole path on loopback; torn down agent first, so its sessions reach the cleaner. The
/// agent and the server each run on a clock the test can move on.
struct Tunnel {
    TcpSink sink;
    std::shared_ptr<JumpClock> clock = std::make_shared<JumpClock>();        // the agent's
    std::shared_ptr<JumpClock> serverClock = std::make_shared<JumpClock>();  // the server's
    std::unique_ptr<TunnelServer> server;
    std::unique_ptr<ImpairedRelay> relay;
    std::shared_ptr<RDPagent> agent;
    Reports reports;

    bool Start(const RelayImpairment &imp, int timeoutSeconds, const QByteArray &greeting = QByteArray())
    {
        const quint16 sinkPort = sink.Start();
        if (!sinkPort)
            return false;
        TunnelServerOptions o;
        NetIO::ParseIpv4("127.0.0.1", &o.listen.ip);
        o.target = o.listen;
        o.target.port = sinkPort;
        o.idleTimeoutMs = 5000;
        o.clock = serverClock;
        server.reset(new TunnelServer(o));
        if (!server->Open() || !server->StartThread())
            return false;
        NetIO::Address up;
        NetIO::ParseIpv4("127.0.0.1", &up.ip);
        up.port = server->Port();
        relay.reset(new ImpairedRelay(up, imp));
        if (!relay->Start(up.ip))
            return false;
        const QByteArray url = "rtmp://127.0.0.1:" + QByteArray::number(relay->Port()) + "/live/x";
        agent = std::make_shared<RDPagent>(url.constData(), timeoutSeconds,
                                           greeting.isEmpty() ? nullptr : greeting.constData(), greeting.size(),
                                           clock);
        if (agent->Start() != 0)
            return false;
        agent->SetRunInfoCallBack(&Reports::RunInfo, &reports);
        agent->SetSpeedCallBack(&Reports::Speed, &reports);
        return true;
    }

    quint16 LocalPort() const { return agent->ListenPort(); }

    /// Stops the agent as KcpAgent does when its last copy goes (the Destroy line comes here).
    void StopAgent()
    {
        if (agent)
            agent->Stop();
        agent.reset();
    }

    ~Tunnel()
    {
        StopAgent();
        relay.reset();
        server.reset();
        sink.Stop();
    }
};

bool HasResult(TcpSink &sink, const QByteArray &sha, qint64 bytes)
{
    for (const auto &r : sink.Finished())
        if (r.sha256 == sha && r.bytes == bytes)
            return true;
    return false;
}

}  // namespace

class TestTunnel : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void transfer_data();
    void transfer();
    void greetingFirstOnEverySession();
    void silentPeerEndsSessionAndNextConnectionWorks();
    void serverDropsSilentSession();
    void idleClientEndsSession();
    void statisticsAndSpeedReports();
    void sessionsAreFreedByTheCleaner();
};

void TestTunnel::cleanup()
{
    // Every session of the test either finished its handshake or aged out of the cleaner.
    QTRY_COMPARE_WITH_TIMEOUT(RDPCleaner::Pending(), 0, 8000);
    QCOMPARE(Kcp::LiveCount(), 0);
}

void TestTunnel::transfer_data()
{
    QTest::addColumn<double>("loss");
    QTest::addColumn<double>("duplicate");
    QTest::addColumn<double>("reorder");
    QTest::addColumn<int>("jitter");
    QTest::addColumn<int>("megabytes");
    QTest::newRow("clean link") << 0.0 << 0.0 << 0.0 << 0 << 20;
    QTest::newRow("5% loss") << 0.05 << 0.0 << 0.0 << 0 << 20;
    QTest::newRow("20% loss") << 0.20 << 0.0 << 0.0 << 0 << 20;
    QTest::newRow("reordering and duplication") << 0.0 << 0.10 << 0.10 << 2 << 20;
}

void TestTunnel::transfer()
{
    QFETCH(double, loss);
    QFETCH(double, duplicate);
    QFETCH(double, reorder);
    QFETCH(int, jitter);
    QFETCH(int, megabytes);
    RelayImpairment imp;
    imp.loss = loss;
    imp.duplicate = duplicate;
    imp.reorder = reorder;
    imp.jitterMs = jitter;
    imp.seed = 20240501;
    Tunnel t;
    QVERIFY(t.Start(imp, 10));

    const QByteArray data = PatternBytes(megabytes * 1024 * 1024, quint32(megabytes) + quint32(loss * 100));
    const QByteArray sha = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    QElapsedTimer timer;
    timer.start();
    TcpSender client;
    QVERIFY(client.Connect(t.LocalPort()));
    client.Send(data, true);
    QTRY_VERIFY_WITH_TIMEOUT(t.sink.FinishedCount() >= 1, 100000);
    const auto results = t.sink.Finished();
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().bytes, qint64(data.size()));
    QCOMPARE(results.first().sha256.toHex(), sha.toHex());
    qInfo("%d MB in %lld ms; relay dropped %llu, duplicated %llu, reordered %llu", megabytes,
          timer.elapsed(), (unsigned long long)t.relay->Dropped(), (unsigned long long)t.relay->Duplicated(),
          (unsigned long long)t.relay->Reordered());
    if (loss > 0)
        QVERIFY(t.relay->Dropped() > 0);
    if (duplicate > 0)
        QVERIFY(t.relay->Duplicated() > 0 && t.relay->Reordered() > 0);
}

void TestTunnel::greetingFirstOnEverySession()
{
    Tunnel t;
    QVERIFY(t.Start(RelayImpairment(), 10, "GREET\n"));
    for (const QByteArray body : {QByteArray("first session"), QByteArray("second session")}) {
        TcpSender client;
        QVERIFY(client.Connect(t.LocalPort()));
        const int before = t.sink.FinishedCount();
        client.Send(body, true);
        QTRY_VERIFY_WITH_TIMEOUT(t.sink.FinishedCount() == before + 1, 10000);
        QCOMPARE(t.sink.Finished().last().head, "GREET\n" + body);
    }
    QCOMPARE(t.server->SessionsOpened(), uint64_t(2));
}

void TestTunnel::silentPeerEndsSessionAndNextConnectionWorks()
{
    Tunnel t;
    QVERIFY(t.Start(RelayImpairment(), 3));
    TcpSender first;
    QVERIFY(first.Connect(t.LocalPort()));
    const QByteArray part = PatternBytes(100000, 7);
    first.Send(part, false);
    QTRY_COMPARE_WITH_TIMEOUT(t.sink.TotalBytes(), qint64(part.size()), 10000);

    // The server side goes silent, and the agent's clock passes the 3 s time-out: the agent
    // drops the client. (The exact moment is the session bridge's test.)
    t.relay->SetBlackhole(true);
    QVERIFY(!first.PeerClosed());
    t.clock->Advance(3100);
    QTRY_VERIFY_WITH_TIMEOUT(first.PeerClosed(), 5000);
    t.relay->SetBlackhole(false);

    TcpSender second;
    QVERIFY(second.Connect(t.LocalPort()));
    const QByteArray body = PatternBytes(300000, 8);
    second.Send(body, true);
    const QByteArray sha = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
    QTRY_VERIFY_WITH_TIMEOUT(HasResult(t.sink, sha, body.size()), 10000);

    t.StopAgent();
    const QString destroy = t.reports.Lines().last();
    QVERIFY2(destroy.startsWith("Destroy=Ver:RDP20171010.s135;"), qPrintable(destroy));
    // The UDP time-out was counted (second ErrTimeout figure).
    const auto m = QRegularExpression("ErrTimeout:(\\d+),(\\d+);").match(destroy);
    QVERIFY(m.captured(2).toInt() >= 1);
}

void TestTunnel::serverDropsSilentSession()
{
    Tunnel t;
    QVERIFY(t.Start(RelayImpairment(), 10));
    TcpSender client;
    QVERIFY(client.Connect(t.LocalPort()));
    const QByteArray part = PatternBytes(50000, 9);
    client.Send(part, false);
    QTRY_COMPARE_WITH_TIMEOUT(t.sink.TotalBytes(), qint64(part.size()), 10000);
    QCOMPARE(t.server->Sessions(), 1);

    // The agent goes quiet past the server's 5 s idle time-out: the server drops the session
    // and ends its connection to the target.
    t.relay->SetBlackhole(true);
    t.serverClock->Advance(5100);
    QTRY_COMPARE_WITH_TIMEOUT(t.server->Sessions(), 0, 5000);
    QCOMPARE(t.server->SessionsEnded(), uint64_t(1));
    QTRY_COMPARE_WITH_TIMEOUT(t.sink.FinishedCount(), 1, 5000);
    QCOMPARE(t.sink.Finished().first().bytes, qint64(part.size()));

    // Nobody answers the agent's close any more: its session leaves the cleaner after 5 s.
    t.StopAgent();
    QCOMPARE(RDPCleaner::Pending(), 1);
    t.clock->Advance(5000);
    QTRY_COMPARE_WITH_TIMEOUT(RDPCleaner::Pending(), 0, 5000);
}

void TestTunnel::idleClientEndsSession()
{
    Tunnel t;
    QVERIFY(t.Start(RelayImpairment(), 10));
    TcpSender client;
    QVERIFY(client.Connect(t.LocalPort()));
    client.Send(PatternBytes(1000, 10), false);
    QTRY_COMPARE_WITH_TIMEOUT(t.sink.TotalBytes(), qint64(1000), 10000);

    // Neither direction moves for longer than the 10 s time-out: the five-second check that
    // sees it ends the session (before the UDP silence would).
    t.clock->Advance(10100);
    QTRY_VERIFY_WITH_TIMEOUT(client.PeerClosed(), 5000);
    t.StopAgent();
    const QString destroy = t.reports.Lines().last();
    const auto idle = QRegularExpression("ErrTimeout:(\\d+),\\d+;TCPTimeOut:(\\d+),(\\d+);").match(destroy);
    QVERIFY2(idle.hasMatch(), qPrintable(destroy));
    QVERIFY(idle.captured(1).toInt() >= 1);
    QVERIFY(idle.captured(2).toInt() >= 1 && idle.captured(3).toInt() >= 1);
}

void TestTunnel::statisticsAndSpeedReports()
{
    QElapsedTimer real;  // started before the worker, so it measures at least the worker's real time
    real.start();
    Tunnel t;
    QVERIFY(t.Start(RelayImpairment(), 10));
    TcpSender client;
    QVERIFY(client.Connect(t.LocalPort()));
    client.Trickle(PatternBytes(20000, 3), 20);  // about 1 MB/s
    QTRY_VERIFY_WITH_TIMEOUT(t.sink.TotalBytes() >= 400000, 10000);
    // The statistics line comes every 5 s of the worker while a session runs: move 5 s on.
    t.clock->Advance(5000);
    QTRY_VERIFY_WITH_TIMEOUT(!t.reports.Lines().isEmpty(), 5000);
    const QString line = t.reports.Lines().first();
    const QRegularExpression format(
        "^Ver:RDP20171010\\.s135;Conv:(\\d+);TCPR:(\\d+),(\\d+)\\(kbps\\);TCPW:\\d+,\\d+\\(kbps\\);"
        "UDPR:\\d+,\\d+\\(kbps\\);UDPW:\\d+,\\d+\\(kbps\\);UDPRS:\\d+,\\d+\\(kbps\\);ACK:\\d+,\\d+\\(kbps\\);"
        "SQ:\\d+;SB:\\d+;RQ:\\d+;RB:\\d+;SD:\\d+,\\d+,\\d+;RD:\\d+,\\d+;ACK:\\d+,\\d+,\\d+;"
        "Outs:\\d+,\\d+,\\d+,\\d+;Flush:\\d+;RTO:\\d+;Cmds:\\d+;TCPRBt:(\\d+);TCPWBts:\\d+;UDPRBts:\\d+;"
        "UDPWBts:(\\d+);UDPRBts:\\d+;News:\\d+;Frees:\\d+,\\d+;Err:\\d+,\\d+,\\d+,\\d+,\\d+,\\d+;"
        "ErrTimeout:\\d+,\\d+;TCPTimeOut:\\d+,\\d+;SIP:127\\.0\\.0\\.1:\\d+;"
        "-?\\d+\\.\\d{3},-?\\d+\\.\\d{3},-?\\d+\\.\\d{3},256,\\d+;Time:(\\d+)s;$");
    const auto m = format.match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    // At least 400 kB were read from TCP within 5 s and the real time the test took (the mean
    // rate over that time well above 300 kbps); the UDP side carried at least as much.
    QVERIFY2(m.captured(3).toInt() > 300, qPrintable(line));
    QVERIFY(m.captured(4).toLongLong() >= 400000);
    QVERIFY(m.captured(5).toLongLong() >= m.captured(4).toLongLong());
    const qint64 seconds = m.captured(6).toLongLong();
    QVERIFY2(seconds >= 5 && seconds <= 5 + real.elapsed() / 1000, qPrintable(line));

    // Each second moved on brings a speed report: the mean of the last five one-second samples
    // of acknowledged bytes (each sample here holds at least the 100 kB sent in between).
    for (int i = 0; i < 4; ++i) {
        const qint64 sunk = t.sink.TotalBytes();
        QTRY_VERIFY_WITH_TIMEOUT(t.sink.TotalBytes() >= sunk + 100000, 10000);
        const int before = t.reports.Speeds().size();
        t.clock->Advance(1001);
        QTRY_VERIFY_WITH_TIMEOUT(t.reports.Speeds().size() > before, 5000);
    }
    const auto speeds = t.reports.Speeds();
    QVERIFY(speeds.size() >= 5);
    QVERIFY2(speeds.last().first > 10000, qPrintable(QString::number(speeds.last().first)));
    client.Stop();
}

void TestTunnel::sessionsAreFreedByTheCleaner()
{
    Tunnel t;
    QVERIFY(t.Start(RelayImpairment(), 10));
    TcpSender client;
    QVERIFY(client.Connect(t.LocalPort()));
    client.Send(PatternBytes(50000, 5), true);
    QTRY_VERIFY_WITH_TIMEOUT(t.sink.FinishedCount() == 1, 10000);
    // The handshake completes at once on a clean link, so the cleaner lets go well before 5 s.
    QElapsedTimer timer;
    timer.start();
    QTRY_COMPARE_WITH_TIMEOUT(RDPCleaner::Pending(), 0, 4000);
    QVERIFY(timer.elapsed() < 3000);
    QTRY_COMPARE_WITH_TIMEOUT(t.server->Sessions(), 0, 4000);
    QCOMPARE(t.server->SessionsEnded(), uint64_t(1));
}

QTEST_GUILESS_MAIN(TestTunnel)
#include "tst_tunnel.moc"
