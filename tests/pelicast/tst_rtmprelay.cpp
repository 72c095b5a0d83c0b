// The relay alone on loopback, between scripted clients and a stand-in decoder, on a clock the test
// moves: clients that never publish neither keep a publisher out nor outlast their time limits, and
// the decoder reads (by its own chunk rules) only the accepted push.
#include "Amf0Values.h"
#include "FfmpegChunkRules.h"
#include "RtmpRelay.h"

#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kApp = "live";
const QByteArray kKey = "0123456789abcdef0123456789abcdef";

class ManualClock : public RelayClock {
public:
    qint64 Milliseconds() const override { return now; }
    qint64 now = 1000;
};

/// One message in chunks of 128: a fmt 0 header on chunk stream `csid`, fmt 3 ones after it.
QByteArray Chunked(quint8 type, const QByteArray& payload, quint8 csid = 3, quint32 streamId = 0)
{
    QByteArray out;
    out += char(csid);                    // fmt 0, chunk stream id
    out += QByteArray("\x00\x00\x00", 3); // time stamp
    out += char((payload.size() >> 16) & 0xFF);
    out += char((payload.size() >> 8) & 0xFF);
    out += char(payload.size() & 0xFF);
    out += char(type);
    for (int i = 0; i < 4; ++i)
        out += char((streamId >> (8 * i)) & 0xFF);
    for (int at = 0; at < payload.size(); at += 128) {
        if (at > 0)
            out += char(0xC0 | csid);
        out += payload.mid(at, 128);
    }
    return out;
}

QByteArray Connect()
{
    return Chunked(20, Amf0String("connect") + Amf0Number(1) + QByteArray(1, '\x03')
                           + QByteArray("\x00\x03"
                                        "app",
                                        5)
                           + Amf0String(kApp) + QByteArray("\x00\x00\x09", 3));
}

QByteArray PublishCommand(const QByteArray& key)
{
    return Chunked(20, Amf0String("publish") + Amf0Number(5) + QByteArray(1, '\x05') + Amf0String(key), 4, 1);
}

/// Stands in for the decoder: answers the handshake with S0 'S'x1536 'T'x1536 and keeps the rest.
class FakeDecoder : public QObject {
public:
    FakeDecoder()
    {
        QVERIFY(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++connections;
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const bool answered = received.size() >= 1 + 1536;
                    received += s->readAll();
                    if (answers && !answered && received.size() >= 1 + 1536)
                        s->write(QByteArray(1, '\x03') + QByteArray(1536, 'S') + QByteArray(1536, 'T'));
                });
            }
        });
    }
    QTcpServer server;
    bool answers = true;
    int connections = 0;
    QByteArray received;
};

/// A client of the relay, from `from` (a loopback address).
class Client : public QObject {
public:
    explicit Client(quint16 port, const QHostAddress& from = QHostAddress(QHostAddress::LocalHost))
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { received += socket.readAll(); });
        socket.bind(from);
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
    bool Connected() { return socket.waitForConnected(5000); }
    /// Sends C0 and C1 and waits for S0, S1 and S2.
    bool Handshake()
    {
        socket.write(QByteArray(1, '\x03') + QByteArray(1536, '\x01'));
        (void)QTest::qWaitFor([this] { return received.size() >= 3073; }, 5000);
        return received.size() >= 3073 && received.mid(1 + 1536, 1536) == QByteArray(1536, '\x01');
    }
    /// The handshake, C2 (the server's S1) and connect; once connect is answered, publish with `key`.
    bool Publish(const QByteArray& key)
    {
        if (!Handshake())
            return false;
        socket.write(received.mid(1, 1536) + Connect());
        (void)QTest::qWaitFor([this] { return received.contains("NetConnection.Connect.Success"); }, 5000);
        socket.write(PublishCommand(key));
        return received.contains("NetConnection.Connect.Success");
    }
    QTcpSocket socket;
    QByteArray received;
};

} // namespace

class TestRtmpRelay : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<ManualClock> clock_;
    std::unique_ptr<FakeDecoder> decoder_;
    std::unique_ptr<RtmpRelay> relay_;
    int published_ = 0;

private slots:
    void initTestCase() { VelmarTest::UsePrivateEnvironment(); }

    void init()
    {
        clock_ = std::make_shared<ManualClock>();
        decoder_ = std::make_unique<FakeDecoder>();
        published_ = 0;
        relay_ = std::make_unique<RtmpRelay>(RelayHooks{[] { return false; }, [this] { ++published_; }}, kApp, kKey,
                                             decoder_->server.serverPort(), clock_);
        QVERIFY(relay_->Listen(QHostAddress(QHostAddress::LocalHost), 0));
    }

    void cleanup()
    {
        relay_.reset();
        decoder_.reset();
    }

    void idleClientsDoNotKeepAPublisherOut()
    {
        // Idle connections from one address, as many as it may hold, and one more that is refused.
        std::vector<std::unique_ptr<Client>> idle;
        QSignalSpy ended(relay_.get(), &RtmpRelay::Ended);
        for (int i = 0; i < RtmpRelay::kMaxPendingPerAddress; ++i) {
            idle.push_back(std::make_unique<Client>(relay_->Port(), QHostAddress(QStringLiteral("127.0.0.2"))));
            QVERIFY(idle.back()->Connected());
            idle.back()->socket.write(QByteArray(1, '\x03')); // C0, then nothing
        }
        QTRY_COMPARE(relay_->PendingCount(), RtmpRelay::kMaxPendingPerAddress);
        Client extra(relay_->Port(), QHostAddress(QStringLiteral("127.0.0.2")));
        QSignalSpy extraClosed(&extra.socket, &QTcpSocket::disconnected);
        QVERIFY(extraClosed.wait(5000));
        QCOMPARE(relay_->PendingCount(), RtmpRelay::kMaxPendingPerAddress);

        // A publisher from another address is answered and gets the decoder.
        Client phone(relay_->Port());
        QVERIFY(phone.Connected());
        QVERIFY(phone.Publish(kKey));
        QTRY_VERIFY(phone.received.contains("NetStream.Publish.Start"));
        QTRY_COMPARE(published_, 1);
        QVERIFY(relay_->Publishing());
        phone.socket.write(Chunked(9, QByteArray(300, '\x17'), 6, 1));
        QTRY_COMPARE(FfmpegChunkRules::Types(FfmpegChunkRules::Read(decoder_->received)), QStringLiteral("20 20 9"));
        // Past the window announced in the connect answer (2500000 bytes), the phone's bytes are
        // acknowledged: an Acknowledgement (type 3) with the count read so far.
        const QByteArray video = Chunked(9, QByteArray(64 * 1024, '\x27'), 6, 1);
        QByteArray stream;
        while (stream.size() < 2500000)
            stream += video;
        phone.socket.write(stream);
        QTRY_VERIFY_WITH_TIMEOUT(
            FfmpegChunkRules::Types(FfmpegChunkRules::Read(phone.received)).contains(QLatin1String("3")), 10000);
        for (const FfmpegChunkRules::Message& m : FfmpegChunkRules::Read(phone.received).messages) {
            if (m.type == 3)
                QVERIFY(qFromBigEndian<quint32>(m.payload.constData()) >= 2500000u);
        }
        // The relay's own handshake with the decoder: C2 echoes the decoder's S1.
        QCOMPARE(decoder_->received.mid(1 + 1536, 1536), QByteArray(1536, 'S'));
        QCOMPARE(decoder_->connections, 1);
        QCOMPARE(ended.count(), 1); // the extra connection only
        QVERIFY(ended.at(0).at(0).toString().contains(QStringLiteral("wait to publish")));
    }

    void timeLimitsByTheClock()
    {
        QSignalSpy ended(relay_.get(), &RtmpRelay::Ended);
        // One that connects and then says nothing, one that drips its handshake and never
        // publishes, and a phone that publishes at once.
        Client silent(relay_->Port(), QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(silent.Connected());
        Client drip(relay_->Port(), QHostAddress(QStringLiteral("127.0.0.3")));
        QVERIFY(drip.Connected());
        Client phone(relay_->Port());
        QVERIFY(phone.Connected());
        QTRY_COMPARE(relay_->PendingCount(), 3);
        const qint64 start = clock_->now;
        QVERIFY(phone.Publish(kKey));
        QTRY_VERIFY(relay_->Publishing());

        clock_->now = start + 6000;
        QVERIFY(drip.Handshake()); // heard from at 6 s
        phone.socket.write(Chunked(9, QByteArray(10, '\x17'), 6, 1));
        QTRY_COMPARE(FfmpegChunkRules::Types(FfmpegChunkRules::Read(decoder_->received)), QStringLiteral("20 20 9"));

        clock_->now = start + RtmpRelay::kPublishDeadlineMs - 1;
        relay_->CheckDeadlines();
        QCOMPARE(relay_->PendingCount(), 2);
        QCOMPARE(ended.count(), 0);

        // 10 s after connecting, neither has published: both end, the silent one and the one
        // heard from 4 s ago alike.
        clock_->now = start + RtmpRelay::kPublishDeadlineMs;
        relay_->CheckDeadlines();
        QCOMPARE(relay_->PendingCount(), 0);
        QCOMPARE(ended.count(), 2);
        QVERIFY(ended.at(0).at(0).toString().contains(QStringLiteral("no publish within")));
        QVERIFY(ended.at(1).at(0).toString().contains(QStringLiteral("no publish within")));
        QVERIFY(relay_->Publishing());
        QSignalSpy dripClosed(&drip.socket, &QTcpSocket::disconnected);
        QVERIFY(drip.socket.state() == QAbstractSocket::UnconnectedState || dripClosed.wait(5000));

        // The phone, last heard at 6 s, ends once silent for the limit.
        clock_->now = start + 6000 + RtmpRelay::kSilenceLimitMs - 1;
        relay_->CheckDeadlines();
        QVERIFY(relay_->Publishing());
        clock_->now = start + 6000 + RtmpRelay::kSilenceLimitMs;
        relay_->CheckDeadlines();
        QVERIFY(!relay_->Publishing());
        QCOMPARE(ended.count(), 3);
        QVERIFY(ended.at(2).at(0).toString().contains(QStringLiteral("silent")));
    }

    void refusedPublishNeverReachesTheDecoder()
    {
        QSignalSpy ended(relay_.get(), &RtmpRelay::Ended);
        Client wrong(relay_->Port());
        QVERIFY(wrong.Connected());
        QVERIFY(wrong.Publish("0123456789abcdef0123456789abcdee"));
        QVERIFY(ended.wait(5000));
        QVERIFY(ended.at(0).at(0).toString().contains(QStringLiteral("wrong stream key")));
        QVERIFY(!ended.at(0).at(0).toString().contains(QString::fromLatin1(kKey.left(8))));
        QCOMPARE(published_, 0);
        QCOMPARE(decoder_->connections, 0);
        QVERIFY(!wrong.received.contains("NetStream.Publish.Start"));
    }

    void secondPublisherRefusedWhileOneIsPublishing()
    {
        Client first(relay_->Port());
        QVERIFY(first.Connected());
        QVERIFY(first.Publish(kKey));
        QTRY_VERIFY(relay_->Publishing());
        QSignalSpy ended(relay_.get(), &RtmpRelay::Ended);
        Client second(relay_->Port());
        QVERIFY(second.Connected());
        QVERIFY(second.Publish(kKey));
        QVERIFY(ended.wait(5000));
        QVERIFY(ended.at(0).at(0).toString().contains(QStringLiteral("another phone is connected")));
        QVERIFY(relay_->Publishing());
        QCOMPARE(published_, 1);
    }

    void decoderThatNeverAnswersEndsThePush()
    {
        decoder_->answers = false;
        Client phone(relay_->Port());
        QVERIFY(phone.Connected());
        QVERIFY(phone.Publish(kKey));
        QTRY_COMPARE(decoder_->connections, 1);
        QTRY_VERIFY(decoder_->received.size() >= 1 + 1536);
        QSignalSpy ended(relay_.get(), &RtmpRelay::Ended);
        clock_->now += RtmpRelay::kDecoderConnectMs - 1;
        relay_->CheckDeadlines();
        QCOMPARE(ended.count(), 0);
        clock_->now += 1;
        relay_->CheckDeadlines();
        QCOMPARE(ended.count(), 1);
        QVERIFY(ended.at(0).at(0).toString().startsWith(QStringLiteral("decoder did not answer")));
        QVERIFY(!relay_->Publishing());
        QTRY_COMPARE(phone.socket.state(), QAbstractSocket::UnconnectedState);
    }

    void replacedKeyEndsTheOldPushAndOnlyTheNewKeyPublishes()
    {
        const QByteArray newKey = "fedcba9876543210fedcba9876543210";
        const quint16 port = relay_->Port();
        Client old(port);
        QVERIFY(old.Connected());
        QVERIFY(old.Publish(kKey));
        QTRY_VERIFY(relay_->Publishing());
        Client waiting(port); // connected, not yet published: made under the old key too
        QVERIFY(waiting.Connected());
        QTRY_COMPARE(relay_->PendingCount(), 1);

        QSignalSpy ended(relay_.get(), &RtmpRelay::Ended);
        relay_->ReplaceKey(newKey);
        QCOMPARE(ended.count(), 2);
        for (const QList<QVariant>& e : ended)
            QCOMPARE(e.at(0).toString(), QStringLiteral("key replaced"));
        QVERIFY(!relay_->Publishing());
        QCOMPARE(relay_->PendingCount(), 0);
        QTRY_COMPARE(old.socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(relay_->Port(), port);

        ended.clear();
        Client stale(port);
        QVERIFY(stale.Connected());
        QVERIFY(stale.Publish(kKey));
        QVERIFY(ended.wait(5000));
        QVERIFY(ended.at(0).at(0).toString().contains(QStringLiteral("wrong stream key")));

        Client fresh(port);
        QVERIFY(fresh.Connected());
        QVERIFY(fresh.Publish(newKey));
        QTRY_VERIFY(relay_->Publishing());
        QCOMPARE(published_, 2);
    }
};

QTEST_GUILESS_MAIN(TestRtmpRelay)
#include "tst_rtmprelay.moc"
