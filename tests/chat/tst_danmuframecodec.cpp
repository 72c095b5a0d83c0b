// The chat frame codec alone: literal bytes in, frames or errors out.
#include "DanmuFrameCodec.h"

#include <QtTest>

#include <zlib.h>

// Status is a data column type in decode_data, and QTest can hold it only once it is a registered
// metatype.
Q_DECLARE_METATYPE(DanmuFrameCodec::Status)

namespace {

// Each int becomes one char, so values 0x80 to 0xFF land as those raw bytes even though char may
// be signed.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// compressBound gives zlib's worst-case size for the buffer. compress writes the length it really
// used back into size, and the buffer is then cut down to it.
QByteArray Deflate(const QByteArray& text)
{
    uLongf size = compressBound(uLong(text.size()));
    QByteArray out(int(size), '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.constData()),
             uLong(text.size()));
    out.resize(int(size));
    return out;
}

// Builds the head through the codec's own encoder. headerFieldsAreLittleEndian pins that encoder
// to literal bytes, so the rows built here rest on it.
QByteArray Head(quint16 code, quint32 raw_len, quint32 data_len, quint16 type)
{
    char head[DanmuFrameCodec::kHeadSize];
    DanmuFrameCodec::EncodeHead({code, raw_len, data_len, type}, head);
    return QByteArray(head, sizeof head);
}

} // namespace

class TestDanmuFrameCodec : public QObject {
    Q_OBJECT
private:
    // One scratch is shared by every decode row and kept on the test object, so its storage
    // carries over from row to row.
    DanmuDecodeScratch scratch_;

private slots:
    // These are the same twelve bytes the simulator's wire test expects for its heartbeat frame.
    void heartbeatIsTwelveLiteralBytes()
    {
        QCOMPARE(DanmuFrameCodec::EncodeHeartbeat(), Bytes({
                                                         0x0A, 0x01,              // code 0x010A (heartbeat)
                                                         0x00, 0x00, 0x00, 0x00,  // raw_len 0
                                                         0x00, 0x00, 0x00, 0x00,  // data_len 0
                                                         0x59, 0x27,              // type 10073
                                                     }));
    }

    void probeFrameLayout()
    {
        const QByteArray payload(R"({"cmdid":"svrisokreq"})");
        // The length is checked first so that the data_len byte in the expected head really is
        // this payload's size.
        QCOMPARE(payload.size(), 22);
        const QByteArray frame = DanmuFrameCodec::Encode(1000, 0x0101, payload);
        QCOMPARE(frame.left(12), Bytes({
                                     0x01, 0x01,              // code 0x0101 (svrisokreq)
                                     0x00, 0x00, 0x00, 0x00,  // raw_len 0: plain
                                     0x16, 0x00, 0x00, 0x00,  // data_len 22
                                     0xE8, 0x03,              // type 1000
                                 }));
        QCOMPARE(frame.mid(12), payload);
    }

    void headerFieldsAreLittleEndian()
    {
        // Every byte is distinct, so swapping any two bytes or fields would change a decoded
        // value.
        const QByteArray head = Bytes({
            0x34, 0x12,              // code 0x1234
            0x78, 0x56, 0x34, 0x12,  // raw_len 0x12345678
            0x04, 0x03, 0x02, 0x01,  // data_len 0x01020304
            0xFE, 0xFF,              // type 0xFFFE
        });
        const DanmuPacketHead decoded = DanmuFrameCodec::DecodeHead(head.constData());
        QCOMPARE(decoded.code, quint16(0x1234));
        QCOMPARE(decoded.raw_len, quint32(0x12345678));
        QCOMPARE(decoded.data_len, quint32(0x01020304));
        QCOMPARE(decoded.type, quint16(0xFFFE));
        // Encoding the decoded values must give the same twelve bytes back.
        QCOMPARE(Head(0x1234, 0x12345678, 0x01020304, 0xFFFE), head);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<DanmuFrameCodec::Status>("status");
        QTest::addColumn<int>("consumed");
        QTest::addColumn<QByteArray>("payload");

        const QByteArray json(R"({"cmdid":"chatmessage","content":"弹幕 hi"})");
        const QByteArray plain = Head(0x0F06, 0, quint32(json.size()), 10000) + json;
        const QByteArray packed = Deflate(json);
        const QByteArray compressed = Head(0x0F06, quint32(json.size()), quint32(packed.size()), 10000) + packed;
        using S = DanmuFrameCodec::Status;

        QTest::newRow("plain frame") << plain << S::Frame << plain.size() << json;
        // Bytes of a following frame are left alone: consumed stops at the end of the first frame.
        QTest::newRow("plain frame followed by the next one's start")
            << plain + plain.left(5) << S::Frame << plain.size() << json;
        QTest::newRow("header only, no payload") << Head(0x010A, 0, 0, 10073) << S::Frame << 12 << QByteArray();
        // NeedMore consumes nothing, so the caller keeps the bytes and tries again once more
        // arrive.
        QTest::newRow("eleven bytes") << Head(0x010A, 0, 0, 10073).left(11) << S::NeedMore << 0 << QByteArray();
        QTest::newRow("payload one byte short") << plain.left(plain.size() - 1) << S::NeedMore << 0 << QByteArray();
        QTest::newRow("compressed frame") << compressed << S::Frame << compressed.size() << json;
        // Errors found once the payload is present consume the whole frame, 12 + data_len, so a
        // reader can step over it. A raw_len one too long is a length mismatch; one too short
        // makes the inflate itself fail.
        QTest::newRow("compressed, raw_len one too many")
            << Head(0x0F06, quint32(json.size() + 1), quint32(packed.size()), 10000) + packed << S::LengthMismatch
            << 12 + packed.size() << QByteArray();
        QTest::newRow("compressed, raw_len one too few")
            << Head(0x0F06, quint32(json.size() - 1), quint32(packed.size()), 10000) + packed << S::InflateError
            << 12 + packed.size() << QByteArray();
        // A nonzero raw_len marks compression. Plain text is no zlib stream, so inflating fails,
        // and consumed is still the frame's full size.
        QTest::newRow("compressed flag on plain text")
            << Head(0x0F06, 50, quint32(json.size()), 10000) + json << S::InflateError << plain.size()
            << QByteArray();
        // A data_len one past kMaxPayloadSize is refused from the head alone and consumes nothing.
        // Exactly the limit is accepted and waits for the payload.
        QTest::newRow("data_len past the limit")
            << Head(0, 0, DanmuFrameCodec::kMaxPayloadSize + 1, 10000) << S::Oversize << 0 << QByteArray();
        QTest::newRow("data_len at the limit waits for its bytes")
            << Head(0, 0, DanmuFrameCodec::kMaxPayloadSize, 10000) << S::NeedMore << 0 << QByteArray();
        // raw_len no deflate stream of data_len bytes can reach is refused before any work.
        QTest::newRow("compressed, 16 MiB announced over no data")
            << Head(0x0F06, DanmuFrameCodec::kMaxPayloadSize, 0, 10000) << S::LengthMismatch << 12 << QByteArray();
        // Four data bytes can inflate to at most 1032 * 4 + 64 = 4192 bytes. So raw_len 4193 is
        // refused without inflating, while 4192 in the next row goes to zlib, which rejects abcd.
        QTest::newRow("compressed, raw_len past the deflate ratio")
            << Head(0x0F06, 1032 * 4 + 65, 4, 10000) + QByteArray("abcd") << S::LengthMismatch << 16 << QByteArray();
        QTest::newRow("compressed, raw_len at the deflate ratio is tried")
            << Head(0x0F06, 1032 * 4 + 64, 4, 10000) + QByteArray("abcd") << S::InflateError << 16 << QByteArray();
        // raw_len is checked against the limit as well, before anything is consumed, even with a
        // payload present.
        QTest::newRow("raw_len past the limit")
            << Head(0, 0xFFFFFFFFu, 4, 10000) + QByteArray("abcd") << S::Oversize << 0 << QByteArray();
    }

    void decode()
    {
        QFETCH(QByteArray, stream);
        QFETCH(DanmuFrameCodec::Status, status);
        QFETCH(int, consumed);
        QFETCH(QByteArray, payload);

        // Across the rows, consumed is 0 for NeedMore and Oversize, and the payload is empty for
        // every status except Frame.
        const DanmuFrameCodec::Result result = DanmuFrameCodec::Decode(stream, 0);
        QCOMPARE(result.status, status);
        QCOMPARE(result.consumed, consumed);
        QCOMPARE(result.frame.payload, payload);

        // The reader's form keeps its storage from frame to frame: one scratch serves every row, so
        // a payload left over from an earlier (plain or inflated) frame would show here.
        const DanmuFrameCodec::Result reused = DanmuFrameCodec::Decode(stream, 0, &scratch_);
        QCOMPARE(reused.status, status);
        QCOMPARE(reused.consumed, consumed);
        QCOMPARE(reused.frame.payload, payload);
    }

    void decodeFromAnOffset()
    {
        const QByteArray a = DanmuFrameCodec::Encode(10000, 1, "{\"a\":1}");
        const QByteArray b = DanmuFrameCodec::Encode(10000, 2, "{\"b\":2}");
        const QByteArray stream = a + b;
        const DanmuFrameCodec::Result first = DanmuFrameCodec::Decode(stream, 0);
        // The second frame is read at the first frame's consumed count, with no copying or
        // trimming of the stream.
        const DanmuFrameCodec::Result second = DanmuFrameCodec::Decode(stream, first.consumed);
        QCOMPARE(second.status, DanmuFrameCodec::Status::Frame);
        QCOMPARE(second.frame.head.code, quint16(2));
        QCOMPARE(second.frame.payload, QByteArray("{\"b\":2}"));
        // At the very end no bytes remain, which counts as needing more rather than as an error.
        QCOMPARE(DanmuFrameCodec::Decode(stream, first.consumed + second.consumed).status,
                 DanmuFrameCodec::Status::NeedMore);
    }

    void everySplitPointYieldsTheSameFrames()
    {
        const QByteArray stream = DanmuFrameCodec::Encode(10000, 7, "{\"x\":\"第一\"}") + DanmuFrameCodec::EncodeHeartbeat()
                                  + DanmuFrameCodec::EncodeCompressed(10000, 8, "{\"y\":\"second 第二\"}");
        // Every cut is tried, from 0 (all bytes arrive late) to the full size (all arrive at
        // once), including cuts inside a head and inside the compressed payload.
        for (int cut = 0; cut <= stream.size(); ++cut) {
            QByteArray buffer = stream.left(cut);
            QList<QByteArray> payloads;
            // Reads every whole frame in the buffer, then removes just the bytes they used,
            // leaving any partial frame for the next call.
            auto drain = [&] {
                int offset = 0;
                for (;;) {
                    const DanmuFrameCodec::Result r = DanmuFrameCodec::Decode(buffer, offset);
                    if (r.status != DanmuFrameCodec::Status::Frame)
                        break;
                    // Building a QByteArray from data and size makes a deep copy, so the stored
                    // payload does not depend on the buffer trimmed afterwards.
                    payloads.append(QByteArray(r.frame.payload.constData(), r.frame.payload.size()));
                    offset += r.consumed;
                }
                buffer.remove(0, offset);
            };
            drain();
            buffer += stream.mid(cut);
            drain();
            QCOMPARE(payloads.size(), 3);
            QCOMPARE(payloads.at(0), QByteArray("{\"x\":\"第一\"}"));
            // The heartbeat has no payload, so it yields an empty array in its place.
            QCOMPARE(payloads.at(1), QByteArray());
            QCOMPARE(payloads.at(2), QByteArray("{\"y\":\"second 第二\"}"));
            QVERIFY(buffer.isEmpty());
        }
    }

    void compressedEncodingInflatesBack()
    {
        const QByteArray json(R"({"cmdid":"getuc","count":123456})");
        const QByteArray frame = DanmuFrameCodec::EncodeCompressed(10000, 3, json);
        const DanmuPacketHead head = DanmuFrameCodec::DecodeHead(frame.constData());
        QCOMPARE(head.raw_len, quint32(json.size()));
        QCOMPARE(int(head.data_len), frame.size() - 12);
        QByteArray inflated;
        // Starts as true so that the check below shows Inflate cleared the flag on success.
        bool zlib_error = true;
        QVERIFY(DanmuFrameCodec::Inflate(frame.constData() + 12, head.data_len, head.raw_len, &inflated, &zlib_error));
        QCOMPARE(inflated, json);
        QVERIFY(!zlib_error);
    }
};

QTEST_GUILESS_MAIN(TestDanmuFrameCodec)
#include "tst_danmuframecodec.moc"
