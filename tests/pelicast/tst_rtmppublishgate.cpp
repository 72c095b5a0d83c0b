// The stream-key gate fed the bytes a publishing client sends: accepted only for this server's
// application and key, whatever way the bytes are cut; and what it hands to the decoder, read by
// the decoder's own chunk rules (FfmpegChunkRules.h), holds exactly the messages it let through.
#include "Amf0Reader.h"
#include "Amf0Values.h"
#include "FfmpegChunkRules.h"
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
        QTest::newRow("key with a query")
            << Publisher(kApp, kKey + "?vhost=x") << int(Verdict::Refused) << "wrong stream key";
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
        QString decodedWhole;
        for (int step : {bytes.size(), 1, 7, 1000}) {
            RtmpPublishGate gate(kApp, kKey);
            QByteArray output;
            for (int at = 0; at < bytes.size() && gate.GetVerdict() == Verdict::Pending; at += step) {
                gate.Feed(bytes.mid(at, step));
                output += gate.TakeOutput();
            }
            QCOMPARE(int(gate.GetVerdict()), verdict);
            QVERIFY2(gate.Reason().contains(reason), qPrintable(gate.Reason()));
            QVERIFY(!gate.Reason().contains(QString::fromLatin1(kKey.left(8))));
            // The decoder gets whole messages only, and the same ones however the bytes came.
            const FfmpegChunkRules::Reading decoded = FfmpegChunkRules::Read(output);
            QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
            QCOMPARE(decoded.leftover, bytes.size() < FfmpegChunkRules::kHandshakeBytes ? output.size() : 0);
            QVERIFY(!decoded.unfinished);
            if (step == bytes.size())
                decodedWhole = FfmpegChunkRules::Types(decoded);
            QCOMPARE(FfmpegChunkRules::Types(decoded), decodedWhole);
        }
    }

    // What the decoder reads from the gate's output, message types in order ("20 20 9"), when the
    // client's chunks are built to make the two readers disagree. The gate must refuse or agree.
    void decoderReadsOnlyWhatPassed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("decoded");

        const QByteArray hs = Handshake();
        const QByteArray connect = hs + Command(Connect(kApp));
        const QByteArray publisher = Publisher(kApp, kKey);

        QTest::newRow("publish, then video and sound") << publisher + Chunked(9, QByteArray(5000, '\x27'), 4096, 6, 1)
                                                              + Chunked(8, QByteArray(300, '\xAF'), 4096, 7, 1)
                                                       << int(Verdict::Accepted) << "20 20 20 20 20 9 8";

        // A video message whose last chunk says "user control": the decoder keeps the type the
        // message's first header gave it.
        QTest::newRow("video retyped by a header in its middle")
            << connect
                   + QByteArray(
                       "\x06"              // fmt 0, chunk stream 6
                       "\x00\x00\x00"      // time stamp 0
                       "\x00\x00\xC8"      // length 200
                       "\x09"              // type 9, video
                       "\x01\x00\x00\x00", // message stream 1
                       12)
                   + QByteArray(128, '\x17') // the first 128 bytes of the picture
                   + QByteArray(
                       "\x46"         // fmt 1, chunk stream 6, with 72 bytes still to come
                       "\x00\x00\x00" // time delta 0
                       "\x00\x00\xC8" // length 200, as before
                       "\x04",        // type 4, user control
                       8)
                   + QByteArray(72, '\x17')
            << int(Verdict::Refused) << "20";

        // A user-control message (300 bytes) whose second chunk, a fmt 2 header, carries extended
        // time: the decoder reads no extended time in the third chunk (its message began without),
        // so it reads the last 4 bytes of that chunk as a header of its own, which hides a video
        // message of 16 bytes inside what looks like the next user-control chunk.
        QTest::newRow("extended time of a fmt 2 header in a message's middle")
            << connect
                   + QByteArray(
                       "\x05"              // fmt 0, chunk stream 5
                       "\x00\x00\x00"      // time stamp 0: no extended time
                       "\x00\x01\x2C"      // length 300
                       "\x04"              // type 4, user control
                       "\x00\x00\x00\x00", // message stream 0
                       12)
                   + QByteArray(128, '\x00')
                   + QByteArray(
                       "\x85"              // fmt 2, chunk stream 5
                       "\xFF\xFF\xFF"      // time delta: extended
                       "\x00\x00\x00\x00", // extended time delta
                       8)
                   + QByteArray(128, '\x00') + QByteArray("\xC5", 1) // fmt 3, chunk stream 5, 44 bytes left
                   + QByteArray(4, '\x00')                           // extended time, by the last header's rule
                   + QByteArray(40, '\x00')                          // payload
                   + QByteArray("\x06\x00\x00\x00", 4)               // payload, to the decoder: fmt 0 header, time 0
                   + QByteArray(
                       "\x00"              // fmt 0, chunk stream 64 + next byte
                       "\x00"              // chunk stream 64    | decoder: length 16
                       "\x10\x09\x00"      // time stamp         |   type 9, stream (4 bytes)
                       "\x00\x00\x10"      // length 16          |
                       "\x04"              // type 4             | video payload from here
                       "\x00\x00\x00\x00", // message stream 0
                       13)
                   + QByteArray(16, '\x00')
            << int(Verdict::Refused) << "20";

        // An aggregate message is a run of FLV tags, which the decoder takes apart into media.
        QTest::newRow("aggregate before publish")
            << connect
                   + Chunked(22,
                             QByteArray("\x09"                 // FLV tag type 9, video
                                        "\x00\x00\x05"         // data size 5
                                        "\x00\x00\x00\x00"     // time stamp
                                        "\x00\x00\x00"         // stream id
                                        "\x17\x01\x00\x00\x00" // key frame, AVC NAL units
                                        "\x00\x00\x00\x10",    // size of the tag
                                        20),
                             128, 6, 1)
            << int(Verdict::Refused) << "20";

        // Quarter of a MiB of 1-byte chunks of one never-ending user-control message: refused at
        // the byte limit, and no part of it reaches the decoder.
        QByteArray tiny = hs + SetChunkSize(1)
                          + QByteArray(
                              "\x03"         // fmt 0, chunk stream 3
                              "\x00\x00\x00" // time stamp
                              "\x03\x00\x00" // length 196608
                              "\x04"         // type 4, user control
                              "\x00\x00\x00\x00"
                              "\x00", // the first payload byte
                              13);
        while (tiny.size() < 256 * 1024)
            tiny += QByteArray("\xC3\x00", 2); // fmt 3, chunk stream 3; one byte
        QTest::newRow("256 KiB of 1-byte chunks") << tiny << int(Verdict::Refused) << "";

        // Abort drops the partial video; the decoder, which never hears of it, gets none of it.
        QTest::newRow("aborted partial video")
            << connect + Chunked(9, QByteArray(300, '\x17'), 128, 6, 1).left(12 + 128)
                   + Chunked(2, QByteArray("\x00\x00\x00\x06", 4), 128, 2) // abort chunk stream 6
                   + Command(Publish(kKey))
            << int(Verdict::Accepted) << "20 20";

        QTest::newRow("commands in AMF3 messages")
            << hs + Chunked(17, QByteArray(1, '\x00') + Connect(kApp)) // format byte 0, then AMF0
                   + Chunked(17, QByteArray(1, '\x00') + Publish(kKey))
            << int(Verdict::Accepted) << "20 20";
    }

    void decoderReadsOnlyWhatPassed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, verdict);
        QFETCH(QString, decoded);
        for (int step : {bytes.size(), 1, 100}) {
            RtmpPublishGate gate(kApp, kKey);
            QByteArray output;
            for (int at = 0; at < bytes.size() && gate.GetVerdict() != Verdict::Refused; at += step) {
                gate.Feed(bytes.mid(at, step));
                output += gate.TakeOutput();
            }
            // First what the decoder reads: that is what the gate is for.
            const FfmpegChunkRules::Reading reading = FfmpegChunkRules::Read(output);
            QCOMPARE(FfmpegChunkRules::Types(reading), decoded);
            QVERIFY2(reading.error.isEmpty(), qPrintable(reading.error));
            QCOMPARE(reading.leftover, 0);
            QVERIFY(!reading.unfinished);
            QVERIFY(output.size() <= FfmpegChunkRules::kHandshakeBytes + RtmpPublishGate::kMaxBytesBeforePublish
                    || verdict == int(Verdict::Accepted));
            QCOMPARE(int(gate.GetVerdict()), verdict);
        }
    }

    void timeStampsAsTheDecoderReadsThem()
    {
        // Chunk size 128 throughout, so the 150-byte messages take two chunks each.
        const QByteArray bytes = Handshake() + Command(Connect(kApp)) + Command(Publish(kKey))
                                 + QByteArray(
                                     "\x06"              // fmt 0, chunk stream 6
                                     "\xFF\xFF\xFF"      // time stamp: extended
                                     "\x00\x00\x96"      // length 150
                                     "\x09"              // type 9, video
                                     "\x01\x00\x00\x00"  // message stream 1
                                     "\x01\x00\x00\x00", // extended time stamp 0x01000000
                                     16)
                                 + QByteArray(128, '\x17')
                                 + QByteArray(
                                     "\xC6"              // fmt 3, chunk stream 6
                                     "\x01\x00\x00\x00", // extended time again, as the message began with it
                                     5)
                                 + QByteArray(22, '\x17')
                                 + QByteArray(
                                     "\x86"          // fmt 2, chunk stream 6: next message, same length and type
                                     "\x00\x00\x21", // time delta 33
                                     4)
                                 + QByteArray(128, '\x27') + QByteArray("\xC6", 1) + QByteArray(22, '\x27')
                                 + QByteArray("\xC6", 1) // fmt 3 starting a message: delta 33 again
                                 + QByteArray(128, '\x37') + QByteArray("\xC6", 1) + QByteArray(22, '\x37');
        RtmpPublishGate gate(kApp, kKey);
        QCOMPARE(gate.Feed(bytes), Verdict::Accepted);
        const FfmpegChunkRules::Reading reading = FfmpegChunkRules::Read(gate.TakeOutput());
        QVERIFY(reading.error.isEmpty());
        QCOMPARE(FfmpegChunkRules::Types(reading), QStringLiteral("20 20 9 9 9"));
        const QList<FfmpegChunkRules::Message> media = reading.messages.mid(reading.messages.size() - 3);
        QCOMPARE(media[0].timestamp, 0x01000000u);
        QCOMPARE(media[1].timestamp, 0x01000021u);
        QCOMPARE(media[2].timestamp, 0x01000042u);
        QCOMPARE(media[0].payload, QByteArray(150, '\x17'));
        QCOMPARE(media[1].payload, QByteArray(150, '\x27'));
        QCOMPARE(media[2].payload, QByteArray(150, '\x37'));
    }

    void refusedCommandNeverForwarded()
    {
        // Everything before the publish may go on at once (the decoder answers connect and
        // createStream); a wrong publish never does, nor anything after it.
        const QByteArray before = Handshake() + SetChunkSize(4096) + Command(Connect(kApp), 4096);
        const QByteArray publish = Chunked(20, Publish("wrongkey"), 4096, 4, 1);
        RtmpPublishGate gate(kApp, kKey);
        QCOMPARE(gate.Feed(before), Verdict::Pending);
        QByteArray output = gate.TakeOutput();
        QCOMPARE(FfmpegChunkRules::Types(FfmpegChunkRules::Read(output)), QStringLiteral("20"));
        QCOMPARE(FfmpegChunkRules::Read(output).messages.last().payload, Connect(kApp));
        QCOMPARE(gate.Feed(publish.left(publish.size() - 1)), Verdict::Pending);
        QCOMPARE(gate.Feed(publish.right(1)), Verdict::Refused);
        QCOMPARE(gate.Feed(QByteArray(100, 'x')), Verdict::Refused);
        output += gate.TakeOutput();
        const FfmpegChunkRules::Reading reading = FfmpegChunkRules::Read(output);
        QCOMPARE(FfmpegChunkRules::Types(reading), QStringLiteral("20"));
        QCOMPARE(reading.leftover, 0);
        QVERIFY(!reading.unfinished);
    }

    void acceptedPassesEverythingAfter()
    {
        RtmpPublishGate gate(kApp, kKey);
        const QByteArray media = Chunked(9, QByteArray(5000, '\x27'), 4096, 6, 1);
        QCOMPARE(gate.Feed(Publisher(kApp, kKey) + media.left(100)), Verdict::Accepted);
        QByteArray output = gate.TakeOutput();
        QCOMPARE(gate.Feed(media.mid(100)), Verdict::Accepted);
        output += gate.TakeOutput();
        const FfmpegChunkRules::Reading reading = FfmpegChunkRules::Read(output);
        QCOMPARE(FfmpegChunkRules::Types(reading), QStringLiteral("20 20 20 20 20 9"));
        QCOMPARE(reading.messages.last().payload, QByteArray(5000, '\x27'));
        QCOMPARE(reading.leftover, 0);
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
