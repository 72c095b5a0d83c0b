// The udplane_server program as an operator runs it: its command line, forwarding a session to
// the target, and a clean end on SIGTERM.
#include "kcpagent.h"
#include "TestEnvironment.h"
#include "tunnelpeers.h"

#include <QtTest>

// Runs the udplane_server executable as a child process and checks it only from outside: its
// arguments, standard streams and exit code, plus one session carried over loopback.
class TestUdplaneServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void refusesBadCommandLines_data();
    void refusesBadCommandLines();
    void forwardsSessionsAndStopsOnSigterm();

private:
    QString program_;
};

void TestUdplaneServer::initTestCase()
{
    // The path is checked here so that a missing or non-executable build fails once, with the path
    // printed, instead of in every later slot.
    program_ = VelmarTest::Program(QStringLiteral("udplane_server"));
    QVERIFY2(QFileInfo(program_).isExecutable(), qPrintable(program_));
}

void TestUdplaneServer::refusesBadCommandLines_data()
{
    // Each row is a command line the server must refuse with exit code 2 and its usage text.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList();
    QTest::newRow("no target") << QStringList{"--listen", "0"};
    // The target is a bare port with no host.
    QTest::newRow("target without host") << QStringList{"--listen", "0", "--target", "7000"};
    QTest::newRow("port beyond 65535") << QStringList{"--listen", "70000", "--target", "127.0.0.1:7000"};
    QTest::newRow("unknown option") << QStringList{"--listen", "0", "--target", "127.0.0.1:7000", "--fast"};
    QTest::newRow("zero idle time-out") << QStringList{"--listen", "0", "--target", "127.0.0.1:7000",
                                                       "--idle-timeout", "0"};
}

void TestUdplaneServer::refusesBadCommandLines()
{
    QFETCH(QStringList, args);
    QProcess p;
    p.start(program_, args);
    // The wait is bounded so that a server which starts serving instead of refusing fails the row
    // rather than hanging it.
    QVERIFY(p.waitForFinished(10000));
    // NormalExit rules out a crash, and code 2 tells a refusal apart from a normal run, which ends
    // with code 0.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardError().contains("usage: udplane_server"));
}

void TestUdplaneServer::forwardsSessionsAndStopsOnSigterm()
{
    TcpSink sink;
    const quint16 sinkPort = sink.Start();
    // Start returns 0 when binding or listening failed.
    QVERIFY(sinkPort);
    QProcess server;
    // Port 0 lets the system pick the UDP port, so the test reads the real port from the banner.
    server.start(program_, {"--listen", "127.0.0.1:0", "--target", "127.0.0.1:" + QString::number(sinkPort)});
    QVERIFY(server.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
    const QString banner = QString::fromLatin1(server.readLine()).trimmed();
    // Capture 1 is the UDP port that was chosen and capture 2 is the TCP target, which must equal
    // the sink's port.
    const auto m = QRegularExpression("^udplane_server listening on udp 127\\.0\\.0\\.1:(\\d+), forwarding to tcp "
                                      "127\\.0\\.0\\.1:(\\d+)$")
                       .match(banner);
    QVERIFY2(m.hasMatch(), qPrintable(banner));
    QCOMPARE(m.captured(2).toInt(), int(sinkPort));

    {
        const QByteArray url = "rtmp://127.0.0.1:" + m.captured(1).toLatin1() + "/live/x";
        // The agent is aimed at the server's UDP port through an rtmp URL, and GetListenUrl
        // returns the local address that TCP clients connect to.
        KcpAgent agent(url.constData(), 0, 0, 10, nullptr, 0);
        QCOMPARE(agent.GetLastError(), 0);
        const QString local = QString::fromLatin1(agent.GetListenUrl());
        TcpSender client;
        QVERIFY(client.Connect(quint16(QRegularExpression(":(\\d+)/").match(local).captured(1).toInt())));
        // 2 MiB of seeded data, closed after the last byte, so the forwarded session ends and the
        // sink records exactly one finished connection.
        const QByteArray data = PatternBytes(2 * 1024 * 1024, 77);
        client.Send(data, true);
        QTRY_VERIFY_WITH_TIMEOUT(sink.FinishedCount() == 1, 30000);
        QCOMPARE(sink.Finished().first().bytes, qint64(data.size()));
        // Equal byte count and equal SHA-256 show the stream arrived whole and in order.
        QCOMPARE(sink.Finished().first().sha256, QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    }

    // The agent and client went out of scope first; on Unix terminate() sends SIGTERM, and the
    // server must then exit normally with code 0.
    server.terminate();
    QVERIFY(server.waitForFinished(5000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestUdplaneServer)
#include "tst_udplaneserver.moc"
