// Udplane.dll under Wine: the Windows test program udplane_wintest.exe runs the agent with Winsock;
// the tunnel server is the Linux udplane_server on loopback, forwarding to an echo service of this
// test, so the stream goes Windows TCP -> agent KCP over UDP -> server -> echo and back.
#include "WineRunner.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class tst_UdplaneWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void argumentAndStartErrors();
    void streamComesBackByteIdentical();

private:
    /// Runs one case of udplane_wintest.exe; the event loop (and with it the echo) runs meanwhile.
    void runCase(const QStringList& arguments);

    WineRunner m_wine;
    QTcpServer m_echo;
    QProcess m_server;
    quint16 m_serverPort = 0;
};

void tst_UdplaneWine::initTestCase()
{
    QVERIFY2(m_wine.start(), "Xvfb could not be started");

    QVERIFY(m_echo.listen(QHostAddress::LocalHost, 0));
    connect(&m_echo, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_echo.nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });

    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(qEnvironmentVariable("VELMAR_BIN_DIR") + "/udplane_server",
                   {"--listen", "127.0.0.1:0", "--target", "127.0.0.1:" + QString::number(m_echo.serverPort())});
    QVERIFY(m_server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_server.canReadLine(), 10000);
    const QString line = QString::fromUtf8(m_server.readLine());
    const auto match = QRegularExpression("listening on udp 127\\.0\\.0\\.1:(\\d+)").match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    m_serverPort = quint16(match.captured(1).toUInt());
}

void tst_UdplaneWine::cleanupTestCase()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        m_server.waitForFinished(10000);
    }
    m_wine.stop();
}

void tst_UdplaneWine::runCase(const QStringList& arguments)
{
    QProcess test;
    QSignalSpy finished(&test, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    m_wine.start(test, QStringLiteral("udplane_wintest.exe"), arguments);
    QVERIFY(test.waitForStarted());
    QVERIFY2(finished.wait(120000), "udplane_wintest did not end");
    const QByteArray output = test.readAll();
    QVERIFY2(test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0, output.constData());
}

void tst_UdplaneWine::argumentAndStartErrors()
{
    runCase({QStringLiteral("errors")});
}

void tst_UdplaneWine::streamComesBackByteIdentical()
{
    runCase({QStringLiteral("stream"), QString::number(m_serverPort)});
}

QTEST_GUILESS_MAIN(tst_UdplaneWine)
#include "tst_udplane_wine.moc"
