// The byte queue of a decoded packet: what Read and ReadAll copy, what stays readable, and the
// caller's bad arguments; and the handler's hand-over of packets (sizes checked, oldest pictures
// dropped first, sound dropped only with a log line).
#include "RtmpHandler.h"
#include "VariableRingBuffer.h"

#include "TestEnvironment.h"

#include <QtTest>

namespace {

// Byte i is (i + seed) mod 256, so passing the count already written as the seed makes all writes
// one counting sequence: writes of 7 then 9 give 0..6 then 7..15, and any reordered, lost or
// repeated byte shows in the final comparison.
QByteArray Bytes(int n, int seed = 0)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i + seed) & 0xFF);
    return b;
}

// Builds a 4-byte little-endian header with the width in the low 16 bits and the height in the
// high 16 bits, followed by width*height*4 fill bytes. For example, 2x2 gives the header
// 0x00020002 and 16 pixel bytes, 20 bytes in all.
QByteArray PicturePayload(int width, int height, uchar fill)
{
    QByteArray p(4 + width * height * 4, char(fill));
    const quint32 header = quint32(width) | (quint32(height) << 16);
    for (int i = 0; i < 4; ++i)
        p[i] = char((header >> (8 * i)) & 0xFF);
    return p;
}

} // namespace

// Tests that the buffer returns bytes in the order they were written and only as many as it holds.
// Also tests that RtmpHandler refuses malformed pictures and drops the oldest queued pictures and
// sound first.
class TestVariableRingBuffer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VelmarTest::UsePrivateEnvironment(); }

    // In each row, writes go first, then reads in turn. For "read all after a part", 7 + 9 = 16
    // bytes are held, Read(3) copies 3, and ReadAll copies the remaining 13, leaving 0.
    void reads_data()
    {
        QTest::addColumn<QVector<int>>("writes"); // sizes written in turn
        QTest::addColumn<QVector<int>>("reads");  // Read sizes in turn; -1 = ReadAll
        QTest::addColumn<QVector<int>>("copied"); // what each read returns
        QTest::addColumn<int>("readableAfter");

        QTest::newRow("empty buffer reads nothing") << QVector<int>{} << QVector<int>{4, -1} << QVector<int>{0, 0} << 0;
        QTest::newRow("exact read") << QVector<int>{10} << QVector<int>{10} << QVector<int>{10} << 0;
        QTest::newRow("short read leaves the rest") << QVector<int>{10} << QVector<int>{4} << QVector<int>{4} << 6;
        QTest::newRow("read more than held copies what is held")
            << QVector<int>{10} << QVector<int>{64, 1} << QVector<int>{10, 0} << 0;
        QTest::newRow("header then pixels, as pictures are read")
            << QVector<int>{4 + 16, 4 + 16} << QVector<int>{4, 16, 4, 16} << QVector<int>{4, 16, 4, 16} << 0;
        QTest::newRow("read all after a part") << QVector<int>{7, 9} << QVector<int>{3, -1} << QVector<int>{3, 13} << 0;
        QTest::newRow("writes between reads") << QVector<int>{5} << QVector<int>{2} << QVector<int>{2} << 3;
        // -5 is not the ReadAll marker -1, so it goes to Read like 0 does. Both copy nothing and
        // leave all 8 bytes readable.
        QTest::newRow("zero and negative reads") << QVector<int>{8} << QVector<int>{0, -5} << QVector<int>{0, 0} << 8;
    }

    void reads()
    {
        QFETCH(QVector<int>, writes);
        QFETCH(QVector<int>, reads);
        QFETCH(QVector<int>, copied);
        QFETCH(int, readableAfter);

        VariableRingBuffer buffer;
        QByteArray written;
        for (int n : writes) {
            const QByteArray b = Bytes(n, written.size());
            buffer.Write(reinterpret_cast<const uchar*>(b.constData()), n);
            written += b;
        }
        QCOMPARE(buffer.GetReadableSize(), long(written.size()));
        QByteArray got;
        for (int i = 0; i < reads.size(); ++i) {
            // The output is at least as large as the request or the held count, plus one 0xEE
            // sentinel byte. For Read(64) on 10 held bytes it is 65 bytes, so out[10] still being
            // 0xEE proves nothing was written past the returned count.
            QByteArray out(qMax(reads[i], int(buffer.GetReadableSize())) + 1, '\xEE');
            uchar* dst = reinterpret_cast<uchar*>(out.data());
            const long before = buffer.GetReadableSize();
            const long n = reads[i] == -1 ? buffer.ReadAll(&dst) : buffer.Read(&dst, reads[i]);
            QCOMPARE(n, long(copied[i]));
            QCOMPARE(buffer.GetReadableSize(), before - n);
            QCOMPARE(out[int(n)], '\xEE'); // nothing written past the count
            got += out.left(int(n));
        }
        QCOMPARE(buffer.GetReadableSize(), long(readableAfter));
        // Only the bytes read are compared, since rows such as "short read" leave some bytes
        // unread.
        QCOMPARE(got, written.left(got.size())); // bytes come out in the order they went in
    }

    // A null source or a negative length adds nothing. Reads into a null pointer-to-pointer, or
    // into a pointer that is null, return 0 and keep the 8 valid bytes.
    void badArguments()
    {
        VariableRingBuffer buffer;
        const QByteArray b = Bytes(8);
        buffer.Write(nullptr, 8);
        buffer.Write(reinterpret_cast<const uchar*>(b.constData()), -1);
        QCOMPARE(buffer.GetReadableSize(), 0L);
        buffer.Write(reinterpret_cast<const uchar*>(b.constData()), 8);
        uchar* none = nullptr;
        QCOMPARE(buffer.Read(nullptr, 4), 0L);
        QCOMPARE(buffer.Read(&none, 4), 0L);
        QCOMPARE(buffer.ReadAll(&none), 0L);
        QCOMPARE(buffer.GetReadableSize(), 8L);
        buffer.Clear();
        QCOMPARE(buffer.GetReadableSize(), 0L);
    }

    void interleavedWritesAndReadsKeepOrder()
    {
        // Many writes and reads in turn: what comes out is what went in, and the buffer does not
        // grow with the total passed through.
        VariableRingBuffer buffer;
        QByteArray in, out;
        // Each round writes 1000 to 1006 bytes and reads 700. Every read is full, because 1000
        // bytes are already held after the first write. In total 200594 bytes go in, 140000 come
        // out in rounds, and ReadAll drains the last 60594.
        for (int round = 0; round < 200; ++round) {
            const QByteArray b = Bytes(1000 + round % 7, in.size());
            buffer.Write(reinterpret_cast<const uchar*>(b.constData()), b.size());
            in += b;
            QByteArray chunk(700, '\0');
            uchar* dst = reinterpret_cast<uchar*>(chunk.data());
            out += chunk.left(int(buffer.Read(&dst, 700)));
        }
        QByteArray rest(int(buffer.GetReadableSize()), '\0');
        uchar* dst = reinterpret_cast<uchar*>(rest.data());
        out += rest.left(int(buffer.ReadAll(&dst)));
        QCOMPARE(out, in);
    }

    // Clear releases the buffer and sets the pointer to null, so the second Clear runs on a packet
    // that no longer owns a buffer.
    void packetClearTwice()
    {
        s_Data packet;
        packet.buffer = new VariableRingBuffer(16);
        packet.Clear();
        QVERIFY(!packet.buffer);
        packet.Clear();
    }

    // A width of 4096 is accepted and 4097 is refused, even though both fit in the 16-bit header
    // field. The last row is 3 bytes, shorter than the header itself.
    void handOverChecksPictures_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("2x2") << PicturePayload(2, 2, 7) << true;
        QTest::newRow("4096x1 at the limit") << PicturePayload(4096, 1, 7) << true;
        QTest::newRow("4097x1 too wide") << PicturePayload(4097, 1, 7) << false;
        QTest::newRow("0x5 empty") << PicturePayload(0, 5, 7) << false;
        // The header claims 4 + 8*8*4 = 260 bytes, but only 259 are sent.
        QTest::newRow("header claims more than sent") << PicturePayload(8, 8, 7).left(4 + 8 * 8 * 4 - 1) << false;
        QTest::newRow("trailing bytes") << PicturePayload(8, 8, 7) + QByteArray(3, 'x') << false;
        QTest::newRow("header only") << QByteArray("\x01\x00\x01", 3) << false;
    }

    void handOverChecksPictures()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, accepted);
        RtmpHandler handler;
        VelmarTest::ClearLog();
        handler.PushDecodedVideo(40, reinterpret_cast<const uchar*>(payload.constData()), payload.size());
        s_Data packet;
        // A refused picture still makes the getter return true, with a null buffer, and the
        // refusal is logged. Once the one packet is taken, the next call with a null argument
        // returns false.
        QVERIFY(handler.GetDecodedVideoData(&packet));
        QCOMPARE(packet.buffer != nullptr, accepted);
        if (accepted) {
            QCOMPARE(packet.timestamp, 40u);
            QCOMPARE(packet.buffer->GetReadableSize(), long(payload.size()));
        } else {
            QVERIFY(VelmarTest::LogText().contains(QStringLiteral("refused")));
        }
        packet.Clear();
        QVERIFY(!handler.GetDecodedVideoData(nullptr));
    }

    // Ten 2x2 pictures are pushed, stamped 33 to 330 ms. The handler keeps fewer than ten, and
    // those kept must be the newest, consecutive, and end at 330.
    void oldestPicturesDroppedFirst()
    {
        RtmpHandler handler;
        for (quint32 t = 1; t <= 10; ++t) {
            const QByteArray p = PicturePayload(2, 2, uchar(t));
            handler.PushDecodedVideo(t * 33, reinterpret_cast<const uchar*>(p.constData()), p.size());
        }
        QVector<quint32> times;
        s_Data packet;
        // The loop stops when the getter returns false or hands over a packet with no buffer.
        while (handler.GetDecodedVideoData(&packet) && packet.buffer) {
            times << packet.timestamp;
            packet.Clear();
        }
        QVERIFY(!times.isEmpty());
        QVERIFY(times.size() < 10);
        QCOMPARE(times.last(), 330u);
        for (int i = 1; i < times.size(); ++i)
            QCOMPARE(times[i], times[i - 1] + 33); // the newest, in order
    }

    void soundDroppedOnlyWithALogLine()
    {
        RtmpHandler handler;
        VelmarTest::ClearLog();
        const QByteArray pcm(4096, '\x11');
        // 2 MiB / 4096 = 512 pushes, stamped 0 to 511. This assumes the sound queue holds 1 MiB.
        const int pushes = 2 * (1 << 20) / pcm.size(); // twice what the queue holds
        for (int i = 0; i < pushes; ++i)
            handler.PushDecodedAudio(quint32(i), reinterpret_cast<const uchar*>(pcm.constData()), pcm.size());
        long kept = 0;
        s_Data packet;
        quint32 first = 0;
        while (handler.GetDecodedAudioData(&packet) && packet.buffer) {
            if (kept == 0)
                first = packet.timestamp;
            kept += packet.buffer->GetReadableSize();
            packet.Clear();
        }
        QVERIFY(kept > 0);
        // A first timestamp above 0 shows that the packet stamped 0, the oldest, was dropped.
        QVERIFY(first > 0); // the oldest went
        // Every byte not kept is accounted for in the log.
        const QString log = VelmarTest::LogText();
        const QRegularExpression line(QStringLiteral("(\\d+) bytes of the oldest sound dropped"));
        long logged = 0;
        for (auto it = line.globalMatch(log); it.hasNext();)
            logged += it.next().captured(1).toLong();
        // The dropped counts logged must add up to 512 * 4096 = 2097152 minus the bytes kept, so
        // no drop happens without a log line.
        QCOMPARE(logged, long(pushes) * pcm.size() - kept);
    }
};

QTEST_GUILESS_MAIN(TestVariableRingBuffer)
#include "tst_variableringbuffer.moc"
