// The chat stream reader alone: literal bytes in, in reads of any size, verdicts out (frame, skip
// with its reason, broken stream). No socket, no chat system.
#include "DanmuStreamReader.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

#include <zlib.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using Verdict = DanmuStreamReader::Verdict;
using Reason = DanmuStreamReader::SkipReason;

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// {"a":1}, plain.
const QByteArray kFrameA = Bytes({
    0x06, 0x0F,             // code 0x0F06 (chatmessage)
    0x00, 0x00, 0x00, 0x00, // raw_len 0: plain
    0x07, 0x00, 0x00, 0x00, // data_len 7
    0x10, 0x27,             // type 10000
    '{',  '"',  'a',  '"',  ':', '1', '}',
});

// {"b":"弹"}, plain, 11 payload bytes (the character is 3 bytes of UTF-8).
const QByteArray kFrameB = Bytes({
    0x06, 0x0F,             // code 0x0F06
    0x00, 0x00, 0x00, 0x00, // raw_len 0
    0x0B, 0x00, 0x00, 0x00, // data_len 11
    0x10, 0x27,             // type 10000
    '{',  '"',  'b',  '"',  ':', '"', 0xE5, 0xBC, 0xB9, '"', '}',
});

// A zlib stream of {"c":3} (7 bytes), 15 bytes long.
const QByteArray kDeflatedC = Bytes({
    0x78, 0xDA,                                           // zlib header
    0xAB, 0x56, 0x4A, 0x56, 0xB2, 0x32, 0xAE, 0x05, 0x00, // deflate data
    0x08, 0x38, 0x02, 0x0D,                               // Adler-32 of the 7 bytes
});

QByteArray CompressedHead(quint8 raw_len)
{
    return Bytes({
        0x36, 0x10,                // code 0x1036 (Gift.Send)
        raw_len, 0x00, 0x00, 0x00, // raw_len: the inflated size
        0x0F, 0x00, 0x00, 0x00,    // data_len 15
        0x10, 0x27,                // type 10000
    });
}

const QByteArray kFrameC = CompressedHead(7) + kDeflatedC;

// The header alone: data_len 0, nothing follows.
const QByteArray kBareHeader = Bytes({
    0x0A, 0x01,             // code 0x010A
    0x00, 0x00, 0x00, 0x00, // raw_len 0
    0x00, 0x00, 0x00, 0x00, // data_len 0
    0x59, 0x27,             // type 10073
});

// data_len 0x01000001: one byte past the 16 MiB a chat frame may announce.
const QByteArray kOversizeHead = Bytes({
    0x06, 0x0F,             // code 0x0F06
    0x00, 0x00, 0x00, 0x00, // raw_len 0
    0x01, 0x00, 0x00, 0x01, // data_len 16 MiB + 1
    0x10, 0x27,             // type 10000
});

QByteArray Plain(const QByteArray& payload)
{
    const QByteArray head = Bytes({
        0x06, 0x0F,                       // code 0x0F06
        0x00, 0x00, 0x00, 0x00,           // raw_len 0
        payload.size(), 0x00, 0x00, 0x00, // data_len (under 256 here)
        0x10, 0x27,                       // type 10000
    });
    return head + payload;
}

/// One word per verdict: "frame:<compact JSON>", "skip:inflate", "skip:length", "skip:json",
/// "broken"; Next() is called until NeedMore or Broken.
QString Drain(DanmuStreamReader& reader)
{
    QStringList words;
    for (int guard = 0; guard < 1000; ++guard) {
        const DanmuStreamReader::Step step = reader.Next();
        switch (step.verdict) {
        case Verdict::NeedMore:
            return words.join(QLatin1Char(' '));
        case Verdict::Broken:
            words << QStringLiteral("broken");
            return words.join(QLatin1Char(' '));
        case Verdict::Frame:
            words << QStringLiteral("frame:")
                         + QString::fromUtf8(QJsonDocument(step.object).toJson(QJsonDocument::Compact));
            break;
        case Verdict::Skip:
            words << (step.reason == Reason::InflateError     ? QStringLiteral("skip:inflate")
                      : step.reason == Reason::LengthMismatch ? QStringLiteral("skip:length")
                      : step.reason == Reason::BadJson        ? QStringLiteral("skip:json")
                                                              : QStringLiteral("skip:?"));
            break;
        }
    }
    return QStringLiteral("endless");
}

QList<QByteArray> Cut(const QByteArray& stream, QList<int> sizes)
{
    QList<QByteArray> pieces;
    int at = 0;
    for (int size : sizes) {
        pieces << stream.mid(at, size);
        at += size;
    }
    if (at < stream.size())
        pieces << stream.mid(at);
    return pieces;
}

} // namespace

class TestDanmuStreamReader : public QObject {
    Q_OBJECT
private slots:
    void reads_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QStringList>("verdicts"); ///< one entry per read
        QTest::addColumn<int>("pending");          ///< bytes held at the end

        const QString a = QStringLiteral(R"(frame:{"a":1})");
        const QString b = QStringLiteral(R"(frame:{"b":"弹"})");
        const QString c = QStringLiteral(R"(frame:{"c":3})");

        QTest::newRow("one plain frame") << QList<QByteArray>{kFrameA} << QStringList{a} << 0;
        QTest::newRow("UTF-8 payload") << QList<QByteArray>{kFrameB} << QStringList{b} << 0;
        QTest::newRow("split inside the header") << Cut(kFrameA, {5}) << QStringList{"", a} << 0;
        QTest::newRow("split after the header") << Cut(kFrameA, {12}) << QStringList{"", a} << 0;
        QTest::newRow("split inside the payload") << Cut(kFrameB + kFrameA, {20, 10}) << QStringList{"", b, a} << 0;
        {
            QStringList each;
            QList<QByteArray> bytes;
            for (char ch : kFrameB) {
                bytes << QByteArray(1, ch);
                each << QString();
            }
            each.last() = b;
            QTest::newRow("one byte per read") << bytes << each << 0;
        }
        QTest::newRow("two frames and the start of a third in one read")
            << QList<QByteArray>{kFrameA + kFrameB + kFrameA.left(4)} << QStringList{a + ' ' + b} << 4;
        QTest::newRow("eleven bytes wait") << QList<QByteArray>{kBareHeader.left(11)} << QStringList{""} << 11;
        QTest::newRow("a bare header is a whole frame")
            << QList<QByteArray>{kBareHeader} << QStringList{QStringLiteral("frame:{}")} << 0;
        QTest::newRow("payload {}") << QList<QByteArray>{Plain("{}") + kFrameA}
                                    << QStringList{QStringLiteral("frame:{} ") + a} << 0;
        QTest::newRow("payload a JSON array gives an empty object")
            << QList<QByteArray>{Plain("[1,2]")} << QStringList{QStringLiteral("frame:{}")} << 0;
        QTest::newRow("compressed frame") << QList<QByteArray>{kFrameC} << QStringList{c} << 0;
        // A repeated key keeps its last value, whatever the first one was.
        QTest::newRow("repeated key, first value an object")
            << QList<QByteArray>{Plain(R"({"a":{"b":1},"a":2})")} << QStringList{QStringLiteral(R"(frame:{"a":2})")}
            << 0;
        QTest::newRow("repeated key inside a nested object")
            << QList<QByteArray>{Plain(R"({"d":{"x":[1],"x":"y"},"n":null})")}
            << QStringList{QStringLiteral(R"(frame:{"d":{"x":"y"},"n":null})")} << 0;
        {
            // Past sixteen keys the check takes its other path: a repeat far apart is still found.
            QByteArray many = "{";
            QByteArray kept = "frame:{";
            for (char k = 'a'; k <= 't'; ++k) {
                many += QByteArray("\"") + k + "\":{\"v\":1},";
                if (k != 'b')
                    kept += QByteArray("\"") + k + "\":{\"v\":1},";
            }
            many += R"("b":2})";
            kept.insert(kept.indexOf("\"c\""), R"("b":2,)");
            kept.chop(1);
            kept += '}';
            QTest::newRow("repeated key among twenty") << QList<QByteArray>{Plain(many)} << QStringList{QString(kept)} << 0;
        }
        QTest::newRow("values of every kind")
            << QList<QByteArray>{Plain(R"({"i":-7,"u":4294967296,"f":1.5,"t":true,"s":"\u5f39"})")}
            << QStringList{QStringLiteral(R"(frame:{"f":1.5,"i":-7,"s":"弹","t":true,"u":4294967296})")} << 0;
        QTest::newRow("trailing garbage after the object")
            << QList<QByteArray>{Plain(R"({"a":1} x)") + kFrameA} << QStringList{QStringLiteral("skip:json ") + a} << 0;
        QTest::newRow("compressed frame split inside the zlib stream")
            << Cut(kFrameC + kFrameA, {16, 8}) << QStringList{"", "", c + ' ' + a} << 0;

        // Frames that cannot be used are skipped one by one; what follows still comes out.
        QByteArray bad_checksum = kFrameC;
        bad_checksum[bad_checksum.size() - 1] = char(0x0E);
        QTest::newRow("zlib checksum wrong")
            << QList<QByteArray>{bad_checksum + kFrameA} << QStringList{"skip:inflate " + a} << 0;
        QTest::newRow("compressed flag on plain text")
            << QList<QByteArray>{Bytes({0x06, 0x0F, 0x07, 0, 0, 0, 0x07, 0, 0, 0, 0x10, 0x27}) + R"({"a":1})" + kFrameA}
            << QStringList{"skip:inflate " + a} << 0;
        QTest::newRow("raw_len one more than inflated")
            << QList<QByteArray>{CompressedHead(8) + kDeflatedC + kFrameA} << QStringList{"skip:length " + a} << 0;
        QTest::newRow("raw_len one less than inflated")
            << QList<QByteArray>{CompressedHead(6) + kDeflatedC + kFrameA} << QStringList{"skip:inflate " + a} << 0;
        QTest::newRow("not JSON") << QList<QByteArray>{Plain("\xff\xfe garbage") + kFrameA}
                                  << QStringList{"skip:json " + a} << 0;
        QTest::newRow("JSON cut short, then a good frame")
            << QList<QByteArray>{Plain(R"({"cmdid":)"), kFrameB} << QStringList{"skip:json", b} << 0;

        // A length no chat frame can have: nothing after it is framed, however it arrives.
        QTest::newRow("data_len past the limit")
            << QList<QByteArray>{kFrameA + kOversizeHead + kFrameA} << QStringList{a + " broken"} << 0;
        QTest::newRow("broken header split across reads")
            << Cut(kOversizeHead + kFrameA, {9}) << QStringList{"", "broken"} << 0;
        QTest::newRow("a broken stream stays broken")
            << QList<QByteArray>{kOversizeHead, kFrameA, kFrameB} << QStringList{"broken", "broken", "broken"} << 0;
        QTest::newRow("raw_len past the limit")
            << QList<QByteArray>{Bytes({0x06, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0, 0, 0, 0x10, 0x27}) + "abcd"}
            << QStringList{"broken"} << 0;
    }

    void reads()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QStringList, verdicts);
        QFETCH(int, pending);

        DanmuStreamReader reader;
        QStringList seen;
        for (const QByteArray& read : reads) {
            reader.Append(read);
            seen << Drain(reader);
        }
        QCOMPARE(seen, verdicts);
        QCOMPARE(reader.Pending(), pending);
    }

    // Qt 5.15's own JSON parser leaks the first value of such a repeated key; a server repeating
    // keys must not grow the process. Checked by LeakSanitizer in the sanitizer build.
    void repeatedKeysLeaveNothingBehind()
    {
        const QByteArray frame = Plain(R"({"a":{"b":1},"a":2})");
        DanmuStreamReader reader;
        int frames = 0;
        for (int i = 0; i < 100000; ++i) {
            reader.Append(frame);
            const DanmuStreamReader::Step step = reader.Next();
            if (step.verdict == Verdict::Frame && step.object.value(QStringLiteral("a")).toInt() == 2
                && step.object.size() == 1)
                ++frames;
        }
        QCOMPARE(frames, 100000);
#if defined(__SANITIZE_ADDRESS__)
        QCOMPARE(__lsan_do_recoverable_leak_check(), 0);
#endif
    }

    // Compressed payloads are inflated into one buffer kept from frame to frame; zlib writes
    // into it, so sizes that are not multiples of 16 (glibc's malloc checking catches a write past
    // the end in a Release build), growing and shrinking from frame to frame.
    void compressedFramesOfOddSizesInflateWhole()
    {
        const QList<int> sizes = {9, 17, 31, 255, 70001, 23, 1023, 4097, 10};
        QByteArray stream;
        QStringList expected;
        for (int size : sizes) {
            // {"p":"..."} of exactly `size` bytes, with a 3-byte character when there is room.
            QByteArray text = size >= 12 ? QByteArray("弹") : QByteArray();
            text += QByteArray(size - 8 - text.size(), 'x');
            const QByteArray json = "{\"p\":\"" + text + "\"}";
            QCOMPARE(json.size(), size);
            uLongf packed_size = compressBound(uLong(size));
            QByteArray packed(int(packed_size), Qt::Uninitialized);
            QCOMPARE(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                               reinterpret_cast<const Bytef*>(json.constData()), uLong(size), Z_BEST_COMPRESSION),
                     Z_OK);
            packed.truncate(int(packed_size));
            QByteArray head(12, '\0');
            qToLittleEndian<quint16>(0x0F06, head.data());                  // code
            qToLittleEndian<quint32>(quint32(size), head.data() + 2);       // raw_len
            qToLittleEndian<quint32>(quint32(packed.size()), head.data() + 6); // data_len
            qToLittleEndian<quint16>(10000, head.data() + 10);              // type
            stream += head + packed;
            expected << QStringLiteral("frame:") + QString::fromUtf8(json);
        }
        DanmuStreamReader reader;
        reader.Append(stream);
        QCOMPARE(Drain(reader), expected.join(QLatin1Char(' ')));
    }

    void brokenStepCarriesTheHeaderUntilReset()
    {
        DanmuStreamReader reader;
        reader.Append(kOversizeHead + kFrameA);
        const DanmuStreamReader::Step step = reader.Next();
        QCOMPARE(step.verdict, Verdict::Broken);
        QCOMPARE(step.head.data_len, quint32(0x01000001)); // for the log line
        QVERIFY(reader.IsBroken());

        reader.Reset();
        QVERIFY(!reader.IsBroken());
        reader.Append(kFrameA);
        QCOMPARE(Drain(reader), QStringLiteral(R"(frame:{"a":1})"));
    }

    void resetDropsAHalfFrame()
    {
        DanmuStreamReader reader;
        reader.Append(kFrameB.left(15));
        QCOMPARE(Drain(reader), QString());
        reader.Reset();
        QCOMPARE(reader.Pending(), 0);
        reader.Append(kFrameA);
        QCOMPARE(Drain(reader), QStringLiteral(R"(frame:{"a":1})"));
    }

    void skipKeepsTheFrameHeader()
    {
        DanmuStreamReader reader;
        reader.Append(CompressedHead(8) + kDeflatedC);
        const DanmuStreamReader::Step step = reader.Next();
        QCOMPARE(step.verdict, Verdict::Skip);
        QCOMPARE(step.reason, Reason::LengthMismatch);
        QCOMPARE(step.head.code, quint16(0x1036));
        QCOMPARE(step.head.raw_len, quint32(8));
        QCOMPARE(step.object, QJsonObject());
    }

    // The socket path: room is prepared for what the socket says is available, and the socket may
    // deliver less (or fail with -1, committed as 0).
    void preparedRoomTakesWhatWasWritten_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("verdicts");
        QTest::addColumn<int>("pending");
        QTest::newRow("all written") << kFrameA.size() << kFrameA.size() << R"(frame:{"a":1})" << 0;
        QTest::newRow("less written than prepared") << 4096 << kFrameA.size() << R"(frame:{"a":1})" << 0;
        QTest::newRow("part of the frame written") << 4096 << 10 << "" << 10;
        QTest::newRow("read failed") << 4096 << -1 << "" << 0;
    }

    void preparedRoomTakesWhatWasWritten()
    {
        QFETCH(int, room);
        QFETCH(int, written);
        QFETCH(QString, verdicts);
        QFETCH(int, pending);

        DanmuStreamReader reader;
        char* at = reader.PrepareAppend(room);
        memcpy(at, kFrameA.constData(), size_t(qBound(0, written, kFrameA.size())));
        reader.CommitAppend(written);
        QCOMPARE(Drain(reader), verdicts);
        QCOMPARE(reader.Pending(), pending);
    }

    // Outside bytes of any shape: good frames with damaged bytes spliced in, fed in reads of odd
    // sizes. The reader must end every drain (no endless loop), never hold more than it was given,
    // and, after a Reset, frame a good stream again. Fixed seeds, so a failure repeats.
    void damagedStreamsEndAndRecover_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 42u, 1234u, 99991u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void damagedStreamsEndAndRecover()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        QByteArray stream;
        for (int i = 0; i < 200; ++i) {
            QByteArray piece = random.bounded(2) ? kFrameB : kFrameC;
            if (random.bounded(8) == 0) {
                const int at = random.bounded(piece.size());
                piece[at] = char(random.bounded(256)); // header or payload byte
            }
            if (random.bounded(16) == 0)
                piece.truncate(random.bounded(piece.size())); // a frame cut short
            stream += piece;
        }
        DanmuStreamReader reader;
        qint64 given = 0;
        for (int at = 0; at < stream.size();) {
            const int size = 1 + random.bounded(64);
            reader.Append(stream.mid(at, size));
            given += qMin(size, stream.size() - at);
            at += size;
            QVERIFY(Drain(reader) != QStringLiteral("endless"));
            QVERIFY(reader.Pending() <= given);
        }
        reader.Reset();
        reader.Append(kFrameA + kFrameC);
        QCOMPARE(Drain(reader), QStringLiteral(R"(frame:{"a":1} frame:{"c":3})"));
    }

    // A busy stream: many frames through one reader, in reads that never line up with the frames,
    // come out whole and in order.
    void longStreamInOddReads()
    {
        QByteArray stream;
        QStringList expected;
        for (int i = 0; i < 2000; ++i) {
            const QByteArray payload = QByteArray(R"({"n":)") + QByteArray::number(i) + '}';
            stream += Plain(payload);
            expected << QStringLiteral("frame:") + QString::fromUtf8(payload);
        }
        DanmuStreamReader reader;
        QStringList seen;
        for (int at = 0, size = 1; at < stream.size(); at += size, size = size % 997 + 13) {
            reader.Append(stream.mid(at, size));
            const QString words = Drain(reader);
            if (!words.isEmpty())
                seen += words.split(QLatin1Char(' '));
        }
        QCOMPARE(seen, expected);
        QCOMPARE(reader.Pending(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDanmuStreamReader)
#include "tst_danmustreamreader.moc"
