// Udplane.dll under Wine: the Windows test program udplane_wintest.exe runs the agent with Winsock;
// the tunnel server (the Linux udplane_server, or udplane_server.exe under Wine) listens on loopback
// and forwards to an echo service of this test, so the stream goes Windows TCP -> agent KCP over
// UDP -> server -> echo and back. One row puts udplane_relay.exe (under Wine) between agent and
// server, dropping datagrams, so the Windows build's retransmission carries the stream too.
#include "TestEnvironment.h"
#include "WineRunner.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class tst_UdplaneWine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void argumentAndStartErrors();
    void programsAnswerVersion_data();
    void programsAnswerVersion();
    void streamComesBackByteIdentical_data();
    void streamComesBackByteIdentical();

private:
    /// Runs one case of udplane_wintest.exe; the event loop (and with it the echo) runs meanwhile.
    void runCase(const QStringList& arguments);
    /// Starts a tunnel server towards the echo and returns its UDP port (0 on failure).
    quint16 startServer(QProcess& server, bool underWine);
    /// Reads the process's output until `pattern` matches; its first capture as a port (0: none).
    static quint16 announcedPort(QProcess& process, const QRegularExpression& pattern);

    WineRunner wine_;
    QTcpServer echo_;
};

void tst_UdplaneWine::initTestCase()
{
    QVERIFY2(wine_.start(), "Xvfb could not be started");
    QVERIFY(echo_.listen(QHostAddress::LocalHost, 0));
    connect(&echo_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = echo_.nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

void tst_UdplaneWine::cleanupTestCase()
{
    wine_.stop();
}

quint16 tst_UdplaneWine::startServer(QProcess& server, bool underWine)
{
    const QStringList arguments{"--listen", "127.0.0.1:0", "--target",
                                "127.0.0.1:" + QString::number(echo_.serverPort())};
    if (underWine) {
        wine_.start(server, QStringLiteral("udplane_server.exe"), arguments);
    } else {
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(VelmarTest::Program(QStringLiteral("udplane_server")), arguments);
    }
    if (!server.waitForStarted())
        return 0;
    return announcedPort(server, QRegularExpression("listening on udp 127\\.0\\.0\\.1:(\\d+)"));
}

quint16 tst_UdplaneWine::announcedPort(QProcess& process, const QRegularExpression& pattern)
{
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        output += process.readAll();
        const auto match = pattern.match(QString::fromUtf8(output));
        if (match.hasMatch())
            return quint16(match.captured(1).toUInt());
    }
    qWarning() << "no port announced:" << output;
    return 0;
}

void tst_UdplaneWine::runCase(const QStringList& arguments)
{
    QProcess test;
    QSignalSpy finished(&test, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    wine_.start(test, QStringLiteral("udplane_wintest.exe"), arguments);
    QVERIFY(test.waitForStarted());
    QVERIFY2(finished.wait(120000), "udplane_wintest did not end");
    const QByteArray output = test.readAll();
    QVERIFY2(test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0, output.constData());
}

void tst_UdplaneWine::argumentAndStartErrors()
{
    runCase({QStringLiteral("errors")});
}

void tst_UdplaneWine::programsAnswerVersion_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("tunnel server") << "udplane_server";
    QTest::newRow("impaired UDP relay") << "udplane_relay";
}

void tst_UdplaneWine::programsAnswerVersion()
{
    // The Windows builds report the same version as the Linux ones: the project's.
    QFETCH(QString, program);
    QProcess run;
    wine_.start(run, program + QStringLiteral(".exe"), {QStringLiteral("--version")});
    QVERIFY(run.waitForStarted());
    QVERIFY2(run.waitForFinished(120000), "the program did not end");
    // The runner merges Wine's own messages into the output: the program's line is among them.
    const QString out = QString::fromUtf8(run.readAll()).remove(QLatin1Char('\r'));
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(out));
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(program + QStringLiteral(" " VELMAR_TEST_PROJECT_VERSION)), qPrintable(out));
}

void tst_UdplaneWine::streamComesBackByteIdentical_data()
{
    QTest::addColumn<bool>("serverUnderWine");
    QTest::addColumn<bool>("lossyRelay");
    QTest::newRow("Linux udplane_server") << false << false;
    QTest::newRow("udplane_server.exe under Wine") << true << false;
    QTest::newRow("through udplane_relay.exe under Wine, 5% loss") << false << true;
}

void tst_UdplaneWine::streamComesBackByteIdentical()
{
    QFETCH(bool, serverUnderWine);
    QFETCH(bool, lossyRelay);
    QProcess server;
    quint16 port = startServer(server, serverUnderWine);
    QVERIFY(port != 0);
    QProcess relay;
    if (lossyRelay) {
        wine_.start(relay, QStringLiteral("udplane_relay.exe"),
                    {"--to", "127.0.0.1:" + QString::number(port), "--loss", "0.05", "--seed", "7"});
        QVERIFY(relay.waitForStarted());
        port = announcedPort(relay, QRegularExpression("udplane_relay on udp 127\\.0\\.0\\.1:(\\d+)"));
        QVERIFY(port != 0);
    }
    runCase({QStringLiteral("stream"), QString::number(port)});
    // The Windows programs get no Ctrl-C here: killed, and the prefix's wineserver ends the rest.
    for (QProcess* p : {&relay, &server}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        if (p == &server && !serverUnderWine)
            p->terminate();
        else
            p->kill();
        QVERIFY(p->waitForFinished(10000));
    }
}

QTEST_GUILESS_MAIN(tst_UdplaneWine)
#include "tst_udplane_wine.moc"
