// KcpAgent's public contract: argument checks, start errors, local URLs, where the tunnel goes,
// the version text and the Destroy line; and how the engine answers a server that skips a
// segment. The far end here is a plain UDP socket.
#include "kcpagent.h"
#include "kcpwire.h"
#include "netio.h"
#include "rdpagent.h"
#include "rdpcleaner.h"
#include "rdpurl.h"
#include "tunnelclock.h"
#include "tunnelpeers.h"

#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

struct RunInfoLog {
    QMutex lock;
    QStringList lines;
    static void Callback(void *user, const char *line)
    {
        auto *self = static_cast<RunInfoLog *>(user);
        QMutexLocker locker(&self->lock);
        self->lines << QString::fromLatin1(line);
    }
};

/// Sends this process's standard output to a file while it lives; Restore() gives what was written.
class StdoutCapture {
public:
    StdoutCapture()
    {
        if (!file_.open())
            return;
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(file_.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { Restore(); }
    QByteArray Restore()
    {
        if (saved_ >= 0) {
            std::fflush(stdout);
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
            file_.seek(0);
            text_ = file_.readAll();
        }
        return text_;
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
    QByteArray text_;
};

NetIO::Address Loopback(uint16_t port)
{
    NetIO::Address a;
    NetIO::ParseIpv4("127.0.0.1", &a.ip);
    a.port = port;
    return a;
}

/// A UDP socket standing in for the tunnel server, bound on 127.0.0.1:port (0: any).
struct FakeServer {
    NetIO::Socket s = NetIO::kInvalidSocket;
    ~FakeServer() { NetIO::Close(s); }
    bool Bind(uint16_t port)
    {
        s = NetIO::UdpSocket();
        return NetIO::Bind(s, Loopback(port)) && NetIO::SetNonBlocking(s);
    }
    uint16_t Port() const { return NetIO::LocalPort(s); }
    /// Collects datagrams until `enough` says so or ~5 s passed.
    template <typename Pred>
    std::vector<std::vector<uint8_t>> Collect(Pred enough)
    {
        std::vector<std::vector<uint8_t>> got;
        uint8_t buf[2048];
        for (int i = 0; i < 250 && !enough(got); ++i) {
            bool ready = false;
            NetIO::Wait(s, NetIO::kInvalidSocket, NetIO::kInvalidSocket, 20, &ready, nullptr, nullptr);
            long n;
            while ((n = NetIO::ReceiveFrom(s, buf, sizeof buf, nullptr)) >= 0)
                got.emplace_back(buf, buf + n);
        }
        return got;
    }
};

/// A clock that stands still until the test moves it on: the engine's flushes come only when the
/// test says, so anything else it sends is its answer to what it received.
class HeldClock final : public TunnelClock {
public:
    uint64_t Milliseconds() const override { return ms_.load(); }
    void Advance(uint64_t ms) { ms_ += ms; }

private:
    std::atomic<uint64_t> ms_{1000000};
};

/// Push segments reaching `server` within about `ms` (stops at the first datagram); `from` gets
/// the sender's address.
std::vector<WireSegment> ReceivePushes(NetIO::Socket server, int ms, NetIO::Address *from)
{
    std::vector<WireSegment> pushes;
    uint8_t buf[2048];
    for (int waited = 0; waited < ms && pushes.empty(); waited += 20) {
        bool ready = false;
        NetIO::Wait(server, NetIO::kInvalidSocket, NetIO::kInvalidSocket, 20, &ready, nullptr, nullptr);
        long n;
        while ((n = NetIO::ReceiveFrom(server, buf, sizeof buf, from)) >= 0)
            for (auto &seg : DecodeDatagram(std::vector<uint8_t>(buf, buf + n)))
                if (seg.cmd == Kcp::CmdPush)
                    pushes.push_back(std::move(seg));
    }
    return pushes;
}

QByteArray Payload(const std::vector<std::vector<uint8_t>> &datagrams)
{
    QByteArray out;
    // Reassemble push payload in sequence order (first copy of each sn).
    std::map<uint32_t, std::vector<uint8_t>> bySn;
    for (const auto &d : datagrams)
        for (const auto &seg : DecodeDatagram(d))
            if (seg.cmd == Kcp::CmdPush)
                bySn.emplace(seg.sn, seg.data);
    for (const auto &e : bySn)
        out.append(reinterpret_cast<const char *>(e.second.data()), int(e.second.size()));
    return out;
}

}  // namespace

class TestKcpAgent : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void constructorChecks_data();
    void constructorChecks();
    void versionText();
    void urlParts_data();
    void urlParts();
    void localUrl_data();
    void localUrl();
    void localUrlFitsWholeOrIsRefused_data();
    void localUrlFitsWholeOrIsRefused();
    void listensOnLoopbackOnly();
    void tunnelGoesToUrlPort_data();
    void tunnelGoesToUrlPort();
    void allListenPortsTaken();
    void destroyLineOnStop();
    void copiesShareOneEngine();
    void skippedSegmentGoesAgainBeforeTheNextFlush();
    void tracesGoToTheTraceFunctionNeverToStdout_data();
    void tracesGoToTheTraceFunctionNeverToStdout();
};

void TestKcpAgent::initTestCase()
{
    QVERIFY(NetIO::Startup());
}

void TestKcpAgent::constructorChecks_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<int>("flagA");
    QTest::addColumn<int>("flagB");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("error");
    const QByteArray good = "rtmp://127.0.0.1:1940/live/x";
    QTest::newRow("flag A 2") << good << 2 << 0 << 10 << -2001;
    QTest::newRow("flag A -1, flag B also bad") << good << -1 << 5 << 10 << -2001;
    QTest::newRow("flag B 2") << good << 1 << 2 << 10 << -2002;
    QTest::newRow("no URL") << QByteArray() << 0 << 0 << 10 << -2003;
    QTest::newRow("time-out 2 s refused") << good << 0 << 0 << 2 << -2003;
    QTest::newRow("time-out 3 s accepted") << good << 0 << 1 << 3 << 0;
    QTest::newRow("no scheme") << QByteArray("127.0.0.1:1940/live/x") << 0 << 0 << 10 << 4;
    QTest::newRow("empty authority") << QByteArray("rtmp:///live/x") << 0 << 0 << 10 << 4;
}

void TestKcpAgent::constructorChecks()
{
    QFETCH(QByteArray, url);
    QFETCH(int, flagA);
    QFETCH(int, flagB);
    QFETCH(int, timeout);
    QFETCH(int, error);
    KcpAgent agent(url.isNull() ? nullptr : url.constData(), flagA, flagB, timeout, nullptr, 0);
    QCOMPARE(agent.GetLastError(), error);
    if (error == 0)
        QVERIFY(QByteArray(agent.GetListenUrl()).startsWith("rtmp://127.0.0.1:"));
    else
        QVERIFY(agent.GetListenUrl() == nullptr);
}

void TestKcpAgent::versionText()
{
    KcpAgent agent(nullptr, 0, 0, 10, nullptr, 0);
    QCOMPARE(QByteArray(agent.GetRDPVersion()), QByteArray("RDP20171010.s135"));
}

void TestKcpAgent::urlParts_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("rest");
    QTest::newRow("dotted IPv4 with port") << "rtmp://10.1.2.3:1940/live/x" << "10.1.2.3" << "1940" << "live/x";
    QTest::newRow("dotted IPv4, default port") << "rtmp://10.1.2.3/live/x" << "10.1.2.3" << "1935" << "live/x";
    QTest::newRow("named host keeps authority") << "rtmp://ingest.example.com:1940/live/x?k=v"
                                                << "ingest.example.com" << "1940"
                                                << "ingest.example.com:1940/live/x?k=v";
    QTest::newRow("IPv4 with query") << "rtmp://10.1.2.3/app?key=1#f" << "10.1.2.3" << "1935" << "app?key=1#f";
    QTest::newRow("no path") << "rtmp://10.1.2.3:1940" << "10.1.2.3" << "1940" << "";
    QTest::newRow("five-part dotted name is a name") << "rtmp://1.2.3.4.5/a" << "1.2.3.4.5" << "1935"
                                                     << "1.2.3.4.5/a";
}

void TestKcpAgent::urlParts()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, rest);
    RDPUrl u;
    QVERIFY(u.Parse(url.toLatin1().constData()));
    QCOMPARE(QString::fromStdString(u.scheme), QStringLiteral("rtmp"));
    QCOMPARE(QString::fromStdString(u.host), host);
    QCOMPARE(QString::fromStdString(u.port), port);
    QCOMPARE(QString::fromStdString(u.rest), rest);
}

void TestKcpAgent::localUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");  // %1: the bound listening port
    QTest::newRow("IPv4 host") << "rtmp://127.0.0.1:1940/live/x" << "rtmp://127.0.0.1:%1/live/x";
    QTest::newRow("named host with port") << "rtmp://localhost:1940/live/x"
                                          << "rtmp://127.0.0.1:%1/localhost:1940/live/x";
    QTest::newRow("named host without port") << "rtmp://localhost/live/x"
                                             << "rtmp://127.0.0.1:%1/localhost/live/x";
}

void TestKcpAgent::localUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    KcpAgent agent(url.toLatin1().constData(), 0, 0, 10, nullptr, 0);
    QCOMPARE(agent.GetLastError(), 0);
    const QString local = QString::fromLatin1(agent.GetListenUrl());
    const QRegularExpressionMatch m = QRegularExpression("^rtmp://127\\.0\\.0\\.1:(\\d+)/").match(local);
    QVERIFY2(m.hasMatch(), qPrintable(local));
    const int port = m.captured(1).toInt();
    // Ports are tried from 10,000 up; another test may hold the first ones.
    QVERIFY2(port >= 10000 && port <= 10199, qPrintable(local));
    QCOMPARE(local, expected.arg(port));
}

// The local URL is the server URL's rest behind "rtmp://127.0.0.1:<five digits>/" (23 characters)
// and must fit the agent's 511 characters whole: a key cut off at the end would be refused by the
// ingest with nothing saying why.
void TestKcpAgent::localUrlFitsWholeOrIsRefused_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<int>("error");
    const QByteArray key = QByteArray(32, 'k');
    // An IPv4 host: the rest is the path after the authority.
    const QByteArray ipv4 = "rtmp://127.0.0.1:1940/";
    QTest::newRow("511 characters: taken whole") << ipv4 + QByteArray(488 - 33, 'a') + "/" + key << 0;
    QTest::newRow("512 characters: refused") << ipv4 + QByteArray(489 - 33, 'a') + "/" + key << 6;
    // A named host stays in the path: "ingest.example:1940/" comes before the application.
    const QByteArray named = "rtmp://ingest.example:1940/";
    QTest::newRow("application of 260 and a key of 256: refused")
        << named + QByteArray(260, 'a') + "/" + QByteArray(256, 'k') << 6;
    QTest::newRow("application of 260 and a key of 32: taken whole") << named + QByteArray(260, 'a') + "/" + key << 0;
}

void TestKcpAgent::localUrlFitsWholeOrIsRefused()
{
    QFETCH(QByteArray, url);
    QFETCH(int, error);
    KcpAgent agent(url.constData(), 0, 0, 10, nullptr, 0);
    QCOMPARE(agent.GetLastError(), error);
    if (error != 0) {
        QVERIFY(agent.GetListenUrl() == nullptr);
        return;
    }
    const QByteArray local = agent.GetListenUrl();
    const int authority = url.indexOf('/', int(strlen("rtmp://")));
    const QByteArray rest = url.startsWith("rtmp://127.") ? url.mid(authority + 1) : url.mid(int(strlen("rtmp://")));
    QVERIFY2(local.startsWith("rtmp://127.0.0.1:") && local.endsWith("/" + rest), local.constData());
    QCOMPARE(local.size(), int(strlen("rtmp://127.0.0.1:10000/")) + rest.size());
}

// The local port takes connections made to 127.0.0.1 only: another address of this computer (here
// 127.0.0.2, which Linux and Windows route to the loopback device as well) finds nothing there.
void TestKcpAgent::listensOnLoopbackOnly()
{
    KcpAgent agent("rtmp://127.0.0.1:1940/live/x", 0, 0, 10, nullptr, 0);
    QCOMPARE(agent.GetLastError(), 0);
    const QString local = QString::fromLatin1(agent.GetListenUrl());
    const int port = QRegularExpression("^rtmp://127\\.0\\.0\\.1:(\\d+)/").match(local).captured(1).toInt();
    QVERIFY2(port > 0, qPrintable(local));
    auto connectsTo = [port](const char *ip) {
        NetIO::Address to;
        NetIO::ParseIpv4(ip, &to.ip);
        to.port = uint16_t(port);
        const NetIO::Socket s = NetIO::TcpSocket();
        const bool connected = NetIO::Connect(s, to, 5000);
        NetIO::Close(s);
        return connected;
    };
    QVERIFY(!connectsTo("127.0.0.2"));
    QVERIFY(connectsTo("127.0.0.1"));
}

void TestKcpAgent::tunnelGoesToUrlPort_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("udpPort");
    QTest::newRow("port from the URL") << "rtmp://127.0.0.1:1940/live/x" << 1940;
    QTest::newRow("no port: 1935") << "rtmp://127.0.0.1/live/x" << 1935;
}

void TestKcpAgent::tunnelGoesToUrlPort()
{
    QFETCH(QString, url);
    QFETCH(int, udpPort);
    FakeServer server;
    // The agent always sends to the URL's port, so this case needs that port itself. A program
    // holding it is a fault of the machine, not a reason to pass quietly.
    QVERIFY2(server.Bind(uint16_t(udpPort)),
             qPrintable(QStringLiteral("UDP port %1 on 127.0.0.1 is taken by another program; free it to run this case")
                            .arg(udpPort)));
    const QByteArray greeting = "HELLO";
    KcpAgent agent(url.toLatin1().constData(), 0, 0, 10, greeting.constData(), greeting.size());
    QCOMPARE(agent.GetLastError(), 0);
    const QString local = QString::fromLatin1(agent.GetListenUrl());
    const int port = QRegularExpression(":(\\d+)/").match(local).captured(1).toInt();

    TcpSender client;
    QVERIFY(client.Connect(quint16(port)));
    client.Send("tunnel bytes", false);
    const auto datagrams = server.Collect([](const std::vector<std::vector<uint8_t>> &got) {
        return Payload(got).size() >= 17;
    });
    // The greeting goes first, then what the client wrote, as push segments of one conversation.
    QCOMPARE(Payload(datagrams), QByteArray("HELLOtunnel bytes"));
    const uint32_t conv = DecodeDatagram(datagrams.front()).front().conv;
    for (const auto &d : datagrams)
        for (const auto &seg : DecodeDatagram(d))
            QCOMPARE(seg.conv, conv);
}

void TestKcpAgent::allListenPortsTaken()
{
    std::vector<NetIO::Socket> held;
    for (int i = 0; i < 200; ++i) {
        const NetIO::Socket s = NetIO::TcpSocket();
        if (NetIO::BindAny(s, uint16_t(10000 + i)) && NetIO::Listen(s, 1))
            held.push_back(s);
        else
            NetIO::Close(s);  // someone else holds it: taken as well
    }
    {
        KcpAgent agent("rtmp://127.0.0.1:1940/live/x", 0, 0, 10, nullptr, 0);
        QCOMPARE(agent.GetLastError(), 5);
        QVERIFY(agent.GetListenUrl() == nullptr);
    }
    for (NetIO::Socket s : held)
        NetIO::Close(s);
}

void TestKcpAgent::destroyLineOnStop()
{
    RunInfoLog log;
    {
        KcpAgent agent("rtmp://127.0.0.1:1940/live/x", 0, 0, 10, nullptr, 0);
        QCOMPARE(agent.GetLastError(), 0);
        agent.SetRunInfoCallBack(&RunInfoLog::Callback, &log);
    }
    QMutexLocker locker(&log.lock);
    QCOMPARE(log.lines.size(), 1);
    const QString line = log.lines.first();
    const QRegularExpression format(
        "^Destroy=Ver:RDP20171010\\.s135;Conv:\\d+;TCPRBt:\\d+;TCPWBts:\\d+;UDPRBts:\\d+;UDPWBts:\\d+;"
        "UDPRBts:\\d+;News:\\d+;Frees:\\d+,\\d+;Err:\\d+,\\d+,\\d+,\\d+,\\d+,\\d+;ErrTimeout:\\d+,\\d+;"
        "TCPTimeOut:\\d+,\\d+;SIP:127\\.0\\.0\\.1:1940;$");
    QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
    // Both stop counts moved: the worker left its loop within the wait.
    const auto frees = QRegularExpression("Frees:(\\d+),(\\d+)").match(line);
    QVERIFY(frees.hasMatch());
    QVERIFY2(frees.captured(1).toInt() > 0, qPrintable(line));
    QCOMPARE(frees.captured(1), frees.captured(2));
}

void TestKcpAgent::copiesShareOneEngine()
{
    RunInfoLog log;
    {
        KcpAgent first("rtmp://127.0.0.1:1940/live/x", 0, 0, 10, nullptr, 0);
        first.SetRunInfoCallBack(&RunInfoLog::Callback, &log);
        KcpAgent second(nullptr, 0, 0, 10, nullptr, 0);
        QCOMPARE(second.GetLastError(), -2003);
        second = first;
        QCOMPARE(QByteArray(second.GetListenUrl()), QByteArray(first.GetListenUrl()));
        QCOMPARE(second.GetLastError(), 0);
    }
    // The engine stopped once, when its last holder went.
    QMutexLocker locker(&log.lock);
    QCOMPARE(log.lines.size(), 1);
}

void TestKcpAgent::skippedSegmentGoesAgainBeforeTheNextFlush()
{
    FakeServer server;
    QVERIFY(server.Bind(0));
    auto clock = std::make_shared<HeldClock>();
    const QByteArray url = "rtmp://127.0.0.1:" + QByteArray::number(server.Port()) + "/live/x";
    auto agent = std::make_shared<RDPagent>(url.constData(), 10, nullptr, 0, clock);
    // Stopped however the case ends, so a failure leaves no worker behind for the next case.
    const std::unique_ptr<RDPagent, void (*)(RDPagent *)> stopper(agent.get(), [](RDPagent *a) { a->Stop(); });
    QCOMPARE(agent->Start(), 0);
    TcpSender client;
    QVERIFY(client.Connect(agent->ListenPort()));
    constexpr int kSegments = 12;
    const QByteArray data = PatternBytes(kSegments * 1376, 4);
    client.Send(data, false);

    // One step of the clock, one flush: step until every segment of the client's bytes went out.
    NetIO::Address agentAddress;
    std::map<uint32_t, WireSegment> sent;
    for (int step = 0; step < 50 && int(sent.size()) < kSegments; ++step) {
        clock->Advance(10);
        for (auto &seg : ReceivePushes(server.s, 500, &agentAddress))
            sent[seg.sn] = seg;
    }
    QCOMPARE(int(sent.size()), kSegments);
    const uint32_t conv = sent.begin()->second.conv;

    // The server got everything but sn 0 and says so in one datagram of ten acknowledgements (una
    // stays 0). The clock stands still, so no flush is due: sn 0 has to go again on its own.
    const uint32_t now = uint32_t(clock->Milliseconds());
    std::vector<uint8_t> acks;
    for (uint32_t sn = 1; sn <= 10; ++sn) {
        const auto ack = EncodeSegment(conv, Kcp::CmdAck, sn, now, 0);
        acks.insert(acks.end(), ack.begin(), ack.end());
    }
    QVERIFY(NetIO::SendTo(server.s, acks.data(), acks.size(), agentAddress) > 0);
    NetIO::Address from;
    const auto again = ReceivePushes(server.s, 5000, &from);
    QCOMPARE(int(again.size()), 1);
    QCOMPARE(again[0].sn, 0u);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(again[0].data.data()), int(again[0].data.size())),
             data.left(1376));

    client.Stop();
    agent->Stop();
    clock->Advance(SessionLinger::kKeepMs + 1000); // the cleaner lets the closed session go
    QTRY_COMPARE_WITH_TIMEOUT(RDPCleaner::Pending(), 0, 5000);
}

void TestKcpAgent::tracesGoToTheTraceFunctionNeverToStdout_data()
{
    QTest::addColumn<bool>("traced");
    QTest::newRow("a trace function set: the accept line reaches it") << true;
    QTest::newRow("none set: the line goes nowhere") << false;
}

void TestKcpAgent::tracesGoToTheTraceFunctionNeverToStdout()
{
    QFETCH(bool, traced);
    RunInfoLog trace;
    KcpAgent::SetTraceCallBack(traced ? &RunInfoLog::Callback : nullptr, &trace);
    // Taken off again however the case ends: the log object is this case's.
    const std::unique_ptr<void, void (*)(void *)> untrace(&trace, [](void *) { KcpAgent::SetTraceCallBack(nullptr, nullptr); });
    FakeServer server;
    QVERIFY(server.Bind(0));
    StdoutCapture out;
    {
        const QByteArray url = "rtmp://127.0.0.1:" + QByteArray::number(server.Port()) + "/live/x";
        const QByteArray greeting = "HELLO";
        KcpAgent agent(url.constData(), 0, 0, 10, greeting.constData(), greeting.size());
        QCOMPARE(agent.GetLastError(), 0);
        const int port = QRegularExpression(":(\\d+)/").match(QString::fromLatin1(agent.GetListenUrl())).captured(1).toInt();
        TcpSender client;
        QVERIFY(client.Connect(quint16(port)));
        // The greeting goes out once the session exists, after the accept line was written.
        const auto datagrams = server.Collect([](const std::vector<std::vector<uint8_t>> &got) { return !got.empty(); });
        QVERIFY(!datagrams.empty());
        client.Stop();
    }
    QCOMPARE(out.Restore(), QByteArray());
    QMutexLocker locker(&trace.lock);
    if (!traced) {
        QCOMPARE(trace.lines, QStringList());
        return;
    }
    QVERIFY2(!trace.lines.isEmpty(), "no trace line");
    QVERIFY2(QRegularExpression("^RDPProxy accept connect=127\\.0\\.0\\.1:\\d+, connid:\\d+\\.$").match(trace.lines.first()).hasMatch(),
             qPrintable(trace.lines.first()));
}

QTEST_GUILESS_MAIN(TestKcpAgent)
#include "tst_kcpagent.moc"
