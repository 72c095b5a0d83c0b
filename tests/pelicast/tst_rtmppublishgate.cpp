// The stream-key gate fed the bytes a publishing client sends: accepted only for this server's
// application and key, with nothing past a refused command cleared for the decoder, whatever way
// the bytes are cut.
#include "Amf0Reader.h"
#include "RtmpPublishGate.h"

#include <QtTest>

namespace {

using Verdict = RtmpPublishGate::Verdict;

const QByteArray kApp = "live";
const QByteArray kKey = "0123456789abcdef0123456789abcdef";

QByteArray Handshake()
{
    QByteArray h;
    h += '\x03';                   // C0: version 3
    h += QByteArray(1536, '\x01'); // C1
    h += QByteArray(1536, '\x02'); // C2
    return h;
}

QByteArray Amf0String(const QByteArray& s)
{
    QByteArray out;
    out += '\x02';              // string
    out += char(s.size() >> 8); // length, big-endian
    out += char(s.size() & 0xFF);
    out += s;
    return out;
}

QByteArray Amf0Number(double v)
{
    quint64 bits;
    memcpy(&bits, &v, 8);
    QByteArray out(1, '\x00'); // number
    for (int i = 7; i >= 0; --i)
        out += char((bits >> (8 * i)) & 0xFF);
    return out;
}

QByteArray Amf0Object(const QList<QPair<QByteArray, QByteArray>>& members)
{
    QByteArray out(1, '\x03'); // object
    for (const auto& m : members) {
        out += char(m.first.size() >> 8);
        out += char(m.first.size() & 0xFF);
        out += m.first;
        out += m.second;
    }
    out += QByteArray("\x00\x00\x09", 3); // end of object
    return out;
}

QByteArray Connect(const QByteArray& app)
{
    return Amf0String("connect") + Amf0Number(1)
           + Amf0Object({{"app", Amf0String(app)},
                         {"type", Amf0String("nonprivate")},
                         {"flashVer", Amf0String("FMLE/3.0")},
                         {"tcUrl", Amf0String("rtmp://127.0.0.1:1935/" + app)}});
}

QByteArray Publish(const QByteArray& name)
{
    return Amf0String("publish") + Amf0Number(5) + QByteArray(1, '\x05') /* null */ + Amf0String(name)
           + Amf0String("live");
}

/// One message cut into chunks: a type-0 header on chunk stream `csid`, type-3 headers after it.
QByteArray Chunked(quint8 type, const QByteArray& payload, int chunkSize = 128, quint8 csid = 3, quint32 streamId = 0)
{
    QByteArray out;
    out += char(csid);                          // fmt 0, chunk stream id
    out += QByteArray("\x00\x00\x00", 3);       // time stamp
    out += char((payload.size() >> 16) & 0xFF); // message length, big-endian
    out += char((payload.size() >> 8) & 0xFF);
    out += char(payload.size() & 0xFF);
    out += char(type);          // message type
    for (int i = 0; i < 4; ++i) // message stream id, little-endian
        out += char((streamId >> (8 * i)) & 0xFF);
    for (int at = 0; at < payload.size(); at += chunkSize) {
        if (at > 0)
            out += char(0xC0 | csid); // fmt 3: continues the message
        out += payload.mid(at, chunkSize);
    }
    return out;
}

QByteArray SetChunkSize(quint32 size)
{
    QByteArray p;
    for (int i = 3; i >= 0; --i)
        p += char((size >> (8 * i)) & 0xFF);
    return Chunked(1, p, 128, 2);
}

QByteArray Command(const QByteArray& amf0, int chunkSize = 128)
{
    return Chunked(20, amf0, chunkSize);
}

/// What FFmpeg's and phone apps' publishers send: connect, releaseStream, FCPublish, createStream, publish.
QByteArray Publisher(const QByteArray& app, const QByteArray& key)
{
    return Handshake() + SetChunkSize(4096) + Command(Connect(app), 4096)
           + Command(Amf0String("releaseStream") + Amf0Number(2) + QByteArray(1, '\x05') + Amf0String(key), 4096)
           + Command(Amf0String("FCPublish") + Amf0Number(3) + QByteArray(1, '\x05') + Amf0String(key), 4096)
           + Command(Amf0String("createStream") + Amf0Number(4) + QByteArray(1, '\x05'), 4096)
           + Chunked(20, Publish(key), 4096, 4, 1);
}

} // namespace

class TestRtmpPublishGate : public QObject {
    Q_OBJECT

private slots:
    void verdicts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("reason");

        const QByteArray hs = Handshake();
        QTest::newRow("right app and key") << Publisher(kApp, kKey) << int(Verdict::Accepted) << QString();
        QTest::newRow("key with a query") << Publisher(kApp, kKey + "?vhost=x") << int(Verdict::Refused)
                                          << "wrong stream key";
        QTest::newRow("app with a trailing slash") << Publisher("live/", kKey) << int(Verdict::Accepted) << QString();
        QTest::newRow("default chunk size, connect in two chunks")
            << hs + Command(Connect(kApp)) + Command(Publish(kKey)) << int(Verdict::Accepted) << QString();
        QTest::newRow("wrong key") << Publisher(kApp, "0123456789abcdef0123456789abcdee") << int(Verdict::Refused)
                                   << "wrong stream key";
        QTest::newRow("key prefix") << Publisher(kApp, kKey.left(31)) << int(Verdict::Refused) << "wrong stream key";
        QTest::newRow("empty key") << Publisher(kApp, "") << int(Verdict::Refused) << "wrong stream key";
        QTest::newRow("other app") << Publisher("other", kKey) << int(Verdict::Refused)
                                   << "connect to another application path";
        QTest::newRow("app with the key inside")
            << Publisher("live/" + kKey, kKey) << int(Verdict::Refused) << "connect to another application path";
        QTest::newRow("publish before connect")
            << hs + Command(Publish(kKey)) << int(Verdict::Refused) << "publish before connect";
        QTest::newRow("play instead of publish")
            << hs + Command(Connect(kApp))
                   + Command(Amf0String("play") + Amf0Number(4) + QByteArray(1, '\x05') + Amf0String(kKey))
            << int(Verdict::Refused) << "play";
        QTest::newRow("video before publish")
            << hs + Command(Connect(kApp)) + Chunked(9, QByteArray(64, '\x17'), 128, 6, 1) << int(Verdict::Refused)
            << "media before publishing";
        QTest::newRow("encrypted handshake")
            << QByteArray(1, '\x06') + hs.mid(1) << int(Verdict::Refused) << "not a plain RTMP handshake";
        QTest::newRow("type 3 chunk without a header before")
            << hs + QByteArray("\xC5\x00\x00", 3) << int(Verdict::Refused) << "never sent";
        QTest::newRow("connect without app")
            << hs + Command(Amf0String("connect") + Amf0Number(1) + Amf0Object({{"tcUrl", Amf0String("x")}}))
            << int(Verdict::Refused) << "without an application name";
        QTest::newRow("string running past its message")
            << hs + Command(QByteArray("\x02\x00\x40", 3) + "connect") << int(Verdict::Refused) << "malformed";
        QTest::newRow("zero chunk size") << hs + SetChunkSize(0) << int(Verdict::Refused) << "bad chunk size";
        QTest::newRow("handshake only") << hs << int(Verdict::Pending) << QString();
        QTest::newRow("connect only") << hs + Command(Connect(kApp)) << int(Verdict::Pending) << QString();
        QTest::newRow("endless message before publish")
            << hs + SetChunkSize(4096) + Chunked(20, QByteArray(70000, '\x05'), 4096).left(66000)
            << int(Verdict::Refused) << "bytes before publishing";
    }

    void verdicts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, verdict);
        QFETCH(QString, reason);
        // Whole, and byte by byte: the verdict does not depend on how the bytes arrive.
        for (int step : {bytes.size(), 1, 7, 1000}) {
            RtmpPublishGate gate(kApp, kKey);
            for (int at = 0; at < bytes.size() && gate.GetVerdict() == Verdict::Pending; at += step)
                gate.Feed(bytes.mid(at, step));
            QCOMPARE(int(gate.GetVerdict()), verdict);
            QVERIFY2(gate.Reason().contains(reason), qPrintable(gate.Reason()));
            QVERIFY(!gate.Reason().contains(QString::fromLatin1(kKey.left(8))));
            if (verdict != int(Verdict::Refused)) // harmless so far, or accepted: all may go on
                QCOMPARE(gate.Forwardable(), qint64(bytes.size()));
            else
                QVERIFY(gate.Forwardable() < bytes.size());
        }
    }

    void refusedCommandNeverForwarded()
    {
        // Everything before the publish may go on at once (the decoder answers connect and
        // createStream); the final chunk of a wrong publish never does.
        const QByteArray before = Handshake() + SetChunkSize(4096) + Command(Connect(kApp), 4096);
        const QByteArray publish = Chunked(20, Publish("wrongkey"), 4096, 4, 1);
        RtmpPublishGate gate(kApp, kKey);
        QCOMPARE(gate.Feed(before), Verdict::Pending);
        QCOMPARE(gate.Forwardable(), qint64(before.size()));
        QCOMPARE(gate.Feed(publish.left(publish.size() - 1)), Verdict::Pending);
        QCOMPARE(gate.Forwardable(), qint64(before.size()));
        QCOMPARE(gate.Feed(publish.right(1)), Verdict::Refused);
        QCOMPARE(gate.Forwardable(), qint64(before.size()));
        QCOMPARE(gate.Feed(QByteArray(100, 'x')), Verdict::Refused);
        QCOMPARE(gate.Forwardable(), qint64(before.size()));
    }

    void acceptedPassesEverythingAfter()
    {
        RtmpPublishGate gate(kApp, kKey);
        const QByteArray media = Chunked(9, QByteArray(5000, '\x27'), 4096, 6, 1);
        QCOMPARE(gate.Feed(Publisher(kApp, kKey) + media.left(100)), Verdict::Accepted);
        QCOMPARE(gate.Feed(media.mid(100)), Verdict::Accepted);
        QCOMPARE(gate.Forwardable(), qint64(Publisher(kApp, kKey).size() + media.size()));
    }

    void amf0Reader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("skips");
        QTest::newRow("number") << Amf0Number(3.5) << true;
        QTest::newRow("nested object") << Amf0Object({{"a", Amf0Object({{"b", Amf0Number(1)}})}}) << true;
        QTest::newRow("strict array of two")
            << QByteArray("\x0A\x00\x00\x00\x02", 5) + Amf0Number(1) + QByteArray(1, '\x05') << true;
        QTest::newRow("strict array claiming 4 billion") << QByteArray("\x0A\xFF\xFF\xFF\xFF", 5) << false;
        QTest::newRow("long string past the end") << QByteArray(
            "\x0C\x7F\xFF\xFF\xFF"
            "abc",
            8) << false;
        QTest::newRow("object without its end") << Amf0Object({{"a", Amf0Number(1)}}).chopped(3) << false;
        QTest::newRow("unknown type") << QByteArray("\x11\x00", 2) << false;
        QTest::newRow("nesting too deep") << QByteArray(1000, '\x0A') << false;
    }

    void amf0Reader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, skips);
        Amf0Reader reader(bytes);
        QCOMPARE(reader.SkipValue(), skips);
    }
};

QTEST_GUILESS_MAIN(TestRtmpPublishGate)
#include "tst_rtmppublishgate.moc"
