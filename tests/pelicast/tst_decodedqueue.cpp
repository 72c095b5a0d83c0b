// The hand-over between the receiver's decoder thread and the plug-in: a consumer slower than the
// phone gets the newest picture, never a backlog, and what gave way is counted; sound waits no longer
// than its bound. Fed faster than it is drained, so nothing here depends on a clock.
#include "DecodedQueue.h"
#include "RtmpHandler.h"

#include "ReceiverQueues.h"

#include <QtTest>

namespace {

std::unique_ptr<VariableRingBuffer> Payload(long bytes)
{
    auto buffer = std::make_unique<VariableRingBuffer>(bytes);
    QByteArray fill(int(bytes), '\x5a');
    buffer->Write(reinterpret_cast<const uchar*>(fill.constData()), bytes);
    return buffer;
}

/// A video payload of one width x height picture of one grey level.
QByteArray Picture(int width, int height, uchar level)
{
    QByteArray bytes(4 + width * height * 4, char(level));
    const quint32 header = quint32(width) | (quint32(height) << 16);
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((header >> (8 * i)) & 0xFF);
    return bytes;
}

} // namespace

class tst_DecodedQueue : public QObject {
    Q_OBJECT
private slots:
    void keepsTheNewestAndCountsWhatGaveWay_data()
    {
        QTest::addColumn<int>("maxEntries");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QList<int>>("sizes");         // payload bytes pushed, stamped 1, 2, 3...
        QTest::addColumn<QList<int>>("left");          // stamps the consumer then gets, oldest first
        QTest::addColumn<int>("entriesDropped");
        QTest::addColumn<int>("bytesDropped");
        QTest::newRow("mailbox: five pushed, the last one left")
            << 1 << (1 << 20) << QList<int>{100, 100, 100, 100, 100} << QList<int>{5} << 4 << 400;
        QTest::newRow("mailbox: one pushed, nothing dropped") << 1 << (1 << 20) << QList<int>{100} << QList<int>{1} << 0 << 0;
        QTest::newRow("byte bound: the oldest go until the newest fits")
            << 100 << 250 << QList<int>{100, 100, 100, 100} << QList<int>{3, 4} << 2 << 200;
        QTest::newRow("payload larger than the bound is kept alone")
            << 100 << 250 << QList<int>{100, 100, 1000} << QList<int>{3} << 2 << 200;
        QTest::newRow("odd sizes") << 2 << (1 << 20) << QList<int>{17, 33, 1, 4095} << QList<int>{3, 4} << 2 << 50;
    }

    void keepsTheNewestAndCountsWhatGaveWay()
    {
        QFETCH(int, maxEntries);
        QFETCH(int, maxBytes);
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, left);
        QFETCH(int, entriesDropped);
        QFETCH(int, bytesDropped);
        DecodedQueue queue{size_t(maxEntries), size_t(maxBytes)};
        long entries = 0, bytes = 0;
        quint32 stamp = 0;
        for (int size : sizes) {
            long n = 0;
            bytes += queue.Push(++stamp, Payload(size), &n);
            entries += n;
        }
        QCOMPARE(entries, long(entriesDropped));
        QCOMPARE(bytes, long(bytesDropped));
        QList<int> got;
        for (DecodedQueue::Entry e = queue.Pop(); e.buffer; e = queue.Pop())
            got << int(e.timestamp);
        QCOMPARE(got, left);
    }

    void boundChangedLaterAppliesToTheNextPush()
    {
        DecodedQueue queue(100, 1 << 20);
        for (quint32 i = 1; i <= 10; ++i)
            queue.Push(i, Payload(100));
        queue.SetMaxBytes(300);
        long dropped = 0;
        queue.Push(11, Payload(100), &dropped);
        QCOMPARE(dropped, 8L);
        QCOMPARE(queue.Size(), size_t(3));
        QCOMPARE(queue.Pop().timestamp, 9u);
    }

    // The receiver as the plug-in reads it: pictures decoded while the consumer was away come out as
    // the newest one alone.
    void receiverHandsOverOnlyTheNewestPicture()
    {
        RtmpHandler handler;
        for (int i = 1; i <= 6; ++i) {
            const QByteArray picture = Picture(17, 9, uchar(i * 40)); // a width that is not a multiple of 16
            handler.PushDecodedVideo(quint32(i * 33), reinterpret_cast<const uchar*>(picture.constData()),
                                     picture.size());
        }
        s_Data packet;
        QVERIFY(handler.GetDecodedVideoData(&packet));
        QVERIFY(packet.buffer);
        QCOMPARE(packet.timestamp, 198u);
        DecodedPicture picture;
        QVERIFY(ReadPicture(packet.buffer, &picture));
        QCOMPARE(picture.width, 17);
        QCOMPARE(uchar(picture.bgra.at(0)), uchar(240));
        QVERIFY(handler.GetDecodedVideoData(&packet));
        QVERIFY(!packet.buffer); // nothing older is left behind it
    }

    // Sound waits at most its bound in time (250 ms of the decoded format), the newest kept.
    void receiverKeepsAQuarterSecondOfSoundAtMost()
    {
        RtmpHandler handler;
        handler.SetAudioFormat(48000, 2, 16);
        const QByteArray pcm(3840, '\x01'); // 20 ms of 48 kHz stereo 16-bit
        for (int i = 0; i < 100; ++i) // 2 s while nobody reads
            handler.PushDecodedAudio(quint32(i * 20), reinterpret_cast<const uchar*>(pcm.constData()), pcm.size());
        quint32 last = 0;
        long bytes = 0;
        for (int i = 0; i < 1000; ++i) {
            s_Data packet;
            if (!handler.GetDecodedAudioData(&packet) || !packet.buffer)
                break;
            bytes += packet.buffer->GetReadableSize();
            last = packet.timestamp;
            packet.Clear();
        }
        QCOMPARE(bytes, 12L * 3840); // 240 ms: whole packets within 250 ms
        QCOMPARE(last, 1980u);
    }
};

QTEST_GUILESS_MAIN(tst_DecodedQueue)
#include "tst_decodedqueue.moc"
