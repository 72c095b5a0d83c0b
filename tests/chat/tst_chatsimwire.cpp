// The simulator's own frame reader and writer, pinned to literal bytes: it is the yardstick the
// client's codec is measured against end to end, so it must be right on its own.
#include "ChatSimWire.h"

#include <QtTest>

#include <zlib.h>

// Every check reads the simulator's frames back through its own CutFrame, so the writer and reader
// must agree with each other as well as with the literal bytes.
class TestChatSimWire : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the exact frame: a 12-byte little-endian head (code 2 bytes, raw_len 4,
    // data_len 4, type 2) and then the payload, unchanged.
    void build_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");

        // These are the same twelve bytes the client codec's heartbeat test expects, so both sides
        // agree on the empty frame.
        QTest::newRow("heartbeat") << 10073 << 0x010A << QByteArray()
                                   << QByteArray::fromHex("0A01"       // code 0x010A
                                                          "00000000"   // raw_len 0: plain
                                                          "00000000"   // data_len 0
                                                          "5927");     // type 10073
        QTest::newRow("plain JSON") << 10000 << 0x0F06 << QByteArray(R"({"a":1})")
                                    << QByteArray::fromHex("060F"       // code 0x0F06 (chatmessage)
                                                           "00000000"   // raw_len 0: plain
                                                           "07000000"   // data_len 7
                                                           "1027")      // type 10000
                                           + QByteArray(R"({"a":1})");
    }

    void build()
    {
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);
        // Passing false asks for a plain frame, so raw_len stays 0 as the rows expect.
        QCOMPARE(ChatSimWire::Build(quint16(type), quint16(code), payload, false), expected);
        // Two stray bytes before the frame and a start offset of 2 check that the cutter reads
        // from the offset. Its size counts only the frame, not the bytes in front of it.
        const ChatSimWire::Cut cut = ChatSimWire::CutFrame(QByteArray("xy") + expected, 2);
        QCOMPARE(int(cut.status), int(ChatSimWire::CutStatus::Frame));
        QCOMPARE(cut.size, expected.size());
        QCOMPARE(int(cut.head.code), code);
        QCOMPARE(int(cut.head.type), type);
        QCOMPARE(cut.payload, payload);
    }

    void compressedFrameInflates()
    {
        const QByteArray text(R"({"cmdid":"chatmessage","content":"hello hello hello hello"})");
        const QByteArray frame = ChatSimWire::Build(10000, 0x0F06, text, true);
        // raw_len (offset 2) is the plain length; data_len (offset 6) the zlib stream's.
        QCOMPARE(quint8(frame.at(2)), quint8(text.size()));
        QCOMPARE(quint8(frame.at(6)), quint8(frame.size() - 12));
        // zlib's uncompress must turn the bytes after the 12-byte head back into exactly the text,
        // which shows the payload is a standard zlib stream.
        uLongf size = uLongf(text.size());
        QByteArray plain(text.size(), '\0');
        QCOMPARE(uncompress(reinterpret_cast<Bytef*>(plain.data()), &size,
                            reinterpret_cast<const Bytef*>(frame.constData() + 12), uLong(frame.size() - 12)),
                 Z_OK);
        QCOMPARE(plain, text);
        // The cutter inflates on its own and hands back the plain text, not the zlib bytes.
        QCOMPARE(ChatSimWire::CutFrame(frame, 0).payload, text);
    }

    void cutStatus_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");

        // A frame head is 12 bytes, so even one byte short of it cannot be read.
        QTest::newRow("eleven header bytes") << QByteArray::fromHex("0A0100000000000000005927").left(11)
                                             << int(ChatSimWire::CutStatus::NeedMore);
        QTest::newRow("payload one byte short") << QByteArray::fromHex("060F00000000030000001027") + "ab"
                                                << int(ChatSimWire::CutStatus::NeedMore);
        QTest::newRow("data_len above 16 MiB") << QByteArray::fromHex("060F00000000010000011027")
                                               << int(ChatSimWire::CutStatus::Oversize);
        // A nonzero raw_len marks the payload as compressed, so the three bytes go to zlib and are
        // refused.
        QTest::newRow("compressed payload that is no zlib stream")
            << QByteArray::fromHex("060F05000000030000001027") + "abc" << int(ChatSimWire::CutStatus::BadPayload);
    }

    void cutStatus()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QCOMPARE(int(ChatSimWire::CutFrame(bytes, 0).status), status);
    }

    void loginSignature()
    {
        // md5("12salt3") = c962ebe442498bf1451f7f267f25793c; the 32 hex characters, Base64-encoded.
        QCOMPARE(ChatSimWire::LoginSignature(1, 2, QStringLiteral("salt"), 3),
                 QStringLiteral("Yzk2MmViZTQ0MjQ5OGJmMTQ1MWY3ZjI2N2YyNTc5M2M="));
    }
};

QTEST_GUILESS_MAIN(TestChatSimWire)
#include "tst_chatsimwire.moc"
