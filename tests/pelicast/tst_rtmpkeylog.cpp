// The stream key and FFmpeg's log: FFmpeg's RTMP server names the stream it expects when a client
// announces another one (FCPublish), and the stream it expects is the key. A hand-made RTMP client
// announces another name, then publishes with the key; the process's stderr (where FFmpeg logs) and
// the receiver's log are read afterwards.
#include "Amf0Values.h"
#include "PelicastSettings.h"
#include "RtmpHandler.h"

#include "StderrCapture.h"
#include "TestEnvironment.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

namespace {

RtmpHandler* Handler()
{
    return Singleton<RtmpHandler>::Instance(true);
}

/// An AMF0 command message (type 20) in one chunk of chunk stream 3 (commands stay under the
/// default chunk size of 128 bytes).
QByteArray Command(quint32 messageStream, const QByteArray& body)
{
    Q_ASSERT(body.size() <= 128);
    QByteArray out;
    out.append('\x03');                      // fmt 0, chunk stream 3
    out.append(3, '\0');                     // time stamp
    out.append('\0').append(char(body.size() >> 8)).append(char(body.size() & 0xFF));
    out.append('\x14');                      // AMF0 command
    char id[4];
    qToLittleEndian(messageStream, id);
    return out.append(id, 4).append(body);
}

/// Reads from the socket until `marker` has come or `timeoutMs` passed; everything read.
QByteArray ReadUntil(QTcpSocket& socket, const QByteArray& marker, int size, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        got += socket.readAll();
        if ((!marker.isEmpty() && got.contains(marker)) || (size > 0 && got.size() >= size))
            break;
        if (socket.state() != QAbstractSocket::ConnectedState || !socket.waitForReadyRead(200))
            got += socket.readAll();
    }
    return got;
}


} // namespace

class TestRtmpKeyLog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        PelicastSettings::StoreListenAddress(QStringLiteral("127.0.0.1"), 0);
        Handler()->StartServer();
        QCOMPARE(Handler()->GetCurrState(), 5);
    }

    void cleanupTestCase() { Singleton<RtmpHandler>::Release(); }

    void announcedOtherStreamLogsNoKey()
    {
        const QRegularExpressionMatch url = QRegularExpression(QStringLiteral("^rtmp://([^:/]+):(\\d+)/([^/]+)/(.+)$"))
                                                .match(Handler()->GetServerUrl());
        QVERIFY2(url.hasMatch(), qPrintable(Handler()->GetServerUrl()));
        const QByteArray app = url.captured(3).toLatin1();
        const QByteArray key = url.captured(4).toLatin1();

        StderrCapture capture;
        QTcpSocket phone;
        phone.connectToHost(url.captured(1), quint16(url.captured(2).toUInt()));
        QVERIFY(phone.waitForConnected(5000));

        // Handshake: C0 C1, then C2 echoes the server's S1.
        QByteArray c1(1536, '\0');
        for (int i = 8; i < c1.size(); ++i)
            c1[i] = char(i * 7);
        phone.write(QByteArray(1, '\x03') + c1);
        const QByteArray s = ReadUntil(phone, QByteArray(), 1 + 1536 + 1536, 10000);
        QCOMPARE(s.size(), 1 + 1536 + 1536);
        phone.write(s.mid(1, 1536));

        phone.write(Command(0, Amf0String("connect") + Amf0Number(1) + Amf0Object({{"app", Amf0String(app)}})));
        phone.write(Command(0, Amf0String("FCPublish") + Amf0Number(2) + Amf0Null() + Amf0String("another-name")));
        phone.write(Command(0, Amf0String("createStream") + Amf0Number(3) + Amf0Null()));
        phone.write(Command(1, Amf0String("publish") + Amf0Number(4) + Amf0Null() + Amf0String(key) + Amf0String("live")));
        // The receiver answers the publish itself, then hands FFmpeg what the phone sent before it,
        // the FCPublish among them: FFmpeg warns about the other name once it has read them.
        const QByteArray answers = ReadUntil(phone, "NetStream.Publish.Start", 0, 10000);
        QVERIFY2(answers.contains("NetStream.Publish.Start"), answers.toHex().constData());
        QTRY_VERIFY_WITH_TIMEOUT(capture.Peek().contains("Unexpected stream another-name"), 10000);
        phone.abort();
        const QByteArray logged = capture.Restore();

        // FFmpeg's warning came through our callback, without the key (shown as <KEY> here, so a
        // failure does not print it either).
        const QByteArray shown = QByteArray(logged).replace(key, "<KEY>");
        QVERIFY2(!logged.contains(key), shown.constData());
        QVERIFY(!VelmarTest::LogText().contains(QString::fromLatin1(key)));
    }
};

QTEST_GUILESS_MAIN(TestRtmpKeyLog)
#include "tst_rtmpkeylog.moc"
