// The receiver end to end against pushes made to get past its stream-key gate: a real H.264 clip
// (made by the `ffmpeg` program) sent without the key in chunks built to be read one way by a plain
// reader and another by the decoder, and clients that connect and never publish while a phone pushes.
// What counts is what reaches the picture queue.
#include "Amf0Values.h"
#include "PelicastSettings.h"
#include "PhonePush.h"
#include "RtmpHandler.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

RtmpHandler* Handler()
{
    return Singleton<RtmpHandler>::Instance(true);
}

/// The size of the next picture in the queue (0 when none).
int TakePictureWidth()
{
    s_Data packet;
    if (!Handler()->GetDecodedVideoData(&packet) || !packet.buffer)
        return 0;
    uchar header[4] = {};
    uchar* at = header;
    const long got = packet.buffer->Read(&at, 4);
    packet.Clear();
    return got == 4 ? header[0] | (header[1] << 8) : 0;
}

struct FlvTag {
    quint8 type = 0;
    quint32 timestamp = 0;
    QByteArray data;
};

// An FLV file:
//
//   header         9 bytes   "FLV", version, flags, header size (4, BE)
//   previous size  4 bytes
// then per tag:
//   type           1 byte    8 audio, 9 video, 18 script data
//   data size      3 bytes   BE
//   time stamp     3 bytes   BE, low 24 bits
//   time extended  1 byte    high 8 bits
//   stream id      3 bytes   0
//   data           data size bytes
//   previous size  4 bytes   11 + data size
QList<FlvTag> ReadFlv(const QByteArray& file)
{
    QList<FlvTag> tags;
    const auto* p = reinterpret_cast<const uchar*>(file.constData());
    int at = 9 + 4;
    while (at + 11 <= file.size()) {
        FlvTag tag;
        tag.type = p[at];
        const int size = (p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3];
        tag.timestamp = (quint32(p[at + 7]) << 24) | (p[at + 4] << 16) | (p[at + 5] << 8) | p[at + 6];
        if (at + 11 + size + 4 > file.size())
            break;
        tag.data = file.mid(at + 11, size);
        tags.append(tag);
        at += 11 + size + 4;
    }
    return tags;
}

QByteArray Header0(quint8 csid, quint32 timestamp, int length, quint8 type, quint32 streamId)
{
    QByteArray out;
    out += char(csid); // fmt 0
    out += char((timestamp >> 16) & 0xFF);
    out += char((timestamp >> 8) & 0xFF);
    out += char(timestamp & 0xFF);
    out += char((length >> 16) & 0xFF);
    out += char((length >> 8) & 0xFF);
    out += char(length & 0xFF);
    out += char(type);
    for (int i = 0; i < 4; ++i)
        out += char((streamId >> (8 * i)) & 0xFF);
    return out;
}

QByteArray Chunked(quint8 type, const QByteArray& payload, int chunkSize, quint8 csid, quint32 streamId,
                   quint32 timestamp = 0)
{
    QByteArray out = Header0(csid, timestamp, payload.size(), type, streamId);
    for (int at = 0; at < payload.size(); at += chunkSize) {
        if (at > 0)
            out += char(0xC0 | csid);
        out += payload.mid(at, chunkSize);
    }
    return out;
}

/// A tag as a message in chunks of `chunkSize` whose last chunk has a fmt 1 header saying type 4.
QByteArray Retyped(const FlvTag& tag, int chunkSize)
{
    const QByteArray& d = tag.data;
    QByteArray out = Header0(6, tag.timestamp & 0xFFFFFF, d.size(), tag.type, 1);
    const int last = ((d.size() - 1) / chunkSize) * chunkSize;
    for (int at = 0; at < d.size(); at += chunkSize) {
        if (at == last && at > 0) {
            out += char(0x46);                    // fmt 1, chunk stream 6
            out += QByteArray("\x00\x00\x00", 3); // time delta
            out += char((d.size() >> 16) & 0xFF); // length, as before
            out += char((d.size() >> 8) & 0xFF);
            out += char(d.size() & 0xFF);
            out += char(4); // type 4, user control
        } else if (at > 0) {
            out += char(0xC6); // fmt 3
        }
        out += d.mid(at, chunkSize);
    }
    return out;
}

} // namespace

class TestRtmpGateLive : public QObject {
    Q_OBJECT

private:
    QString ffmpeg_;
    QList<FlvTag> clip_;

    /// Waits until a picture reaches the queue or the log says `marker`; true for a picture.
    bool PictureBeforeMarker(const QString& marker, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (TakePictureWidth() > 0)
                return true;
            if (VelmarTest::LogText().contains(marker))
                return TakePictureWidth() > 0;
            QTest::qWait(10);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        ffmpeg_ = PhonePush::Program();
        if (ffmpeg_.isEmpty())
            QSKIP("the ffmpeg program is not installed");
        PelicastSettings::StoreListenAddress(QStringLiteral("127.0.0.1"), 0);
        Handler()->StartServer();
        QCOMPARE(Handler()->GetCurrState(), 5);

        // 3 s of a moving 160x120 picture at 15 fps, H.264 only: under the gate's byte limit before
        // "publish", and more than the decoder reads to find the streams.
        const QString file = VelmarTest::PrivateDir() + QStringLiteral("/clip.flv");
        QStringList args = PhonePush::Arguments(QStringLiteral("testsrc=size=160x120:rate=15"), file, 3, false);
        args.removeAll(QStringLiteral("-re"));
        args.prepend(QStringLiteral("-y"));
        QCOMPARE(QProcess::execute(ffmpeg_, args), 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        clip_ = ReadFlv(f.readAll());
        int video = 0;
        for (const FlvTag& t : qAsConst(clip_))
            video += t.type == 9 ? 1 : 0;
        QVERIFY2(video >= 40, qPrintable(QString::number(video)));
    }

    void cleanupTestCase() { Singleton<RtmpHandler>::Release(); }

    void init()
    {
        if (Handler()->GetCurrState() != 5)
            QTRY_COMPARE_WITH_TIMEOUT(Handler()->GetCurrState(), 5, 10000);
        VelmarTest::ClearLog();
    }

    // A client with no key sends the clip (its metadata and video) after connect, each message's
    // last chunk with a fmt 1 header saying "user control": read by the decoder's rules, the
    // messages keep the types their first headers gave them. Nothing of it may be decoded.
    void retypedClipNeverDecoded()
    {
        const QUrl url(Handler()->GetServerUrl());
        QTcpSocket client;
        QByteArray received;
        connect(&client, &QTcpSocket::readyRead, this, [&] { received += client.readAll(); });
        client.connectToHost(QHostAddress(url.host()), quint16(url.port()));
        QVERIFY(client.waitForConnected(5000));
        client.write(QByteArray(1, '\x03') + QByteArray(1536, '\x01')); // C0, C1
        QTRY_VERIFY_WITH_TIMEOUT(received.size() >= 1 + 2 * 1536, 5000);
        const QByteArray connectCommand = Amf0String("connect") + Amf0Number(1) + QByteArray(1, '\x03')
                                          + QByteArray(
                                              "\x00\x03"
                                              "app",
                                              5)
                                          + Amf0String("live") + QByteArray("\x00\x00\x09", 3);
        const int chunkSize = 16;
        QByteArray bytes = received.mid(1, 1536)                                      // C2
                           + Chunked(1, QByteArray("\x00\x00\x00\x10", 4), 128, 2, 0) // chunk size 16
                           + Chunked(20, connectCommand, chunkSize, 3, 0);
        for (const FlvTag& tag : qAsConst(clip_)) {
            if (tag.data.size() > chunkSize)
                bytes += Retyped(tag, chunkSize);
        }
        QVERIFY2(bytes.size() < 60 * 1024, qPrintable(QString::number(bytes.size())));
        client.write(bytes);
        const QString marker = QStringLiteral("in the middle of a message");
        QVERIFY2(!PictureBeforeMarker(marker, 15000), "a picture of the push without the key was decoded");
        QVERIFY2(VelmarTest::LogText().contains(marker), qPrintable(VelmarTest::LogText()));
        QCOMPARE(Handler()->GetCurrState(), 5);
    }

    // Clients that connect and never publish (a byte now and then, or nothing) do not keep a phone
    // with the key out.
    void idleConnectionsDoNotKeepAPushOut()
    {
        const QUrl url(Handler()->GetServerUrl());
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 3; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->bind(QHostAddress(QStringLiteral("127.0.0.2"))); // another host on the network
            idle.back()->connectToHost(QHostAddress(url.host()), quint16(url.port()));
            QVERIFY(idle.back()->waitForConnected(5000));
            idle.back()->write(QByteArray(1, '\x03'));
            QVERIFY(idle.back()->waitForBytesWritten(5000));
        }
        QProcess pusher;
        pusher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pusher.start(ffmpeg_, PhonePush::Arguments(QStringLiteral("color=c=red:size=176x144:rate=30"),
                                                   Handler()->GetServerUrl(), 1.5));
        QVERIFY(pusher.waitForStarted(5000));
        bool picture = false;
        QElapsedTimer clock;
        clock.start();
        while (!picture && clock.elapsed() < 15000 && pusher.state() != QProcess::NotRunning) {
            picture = TakePictureWidth() == 176; // this push's size, not the clip's
            QTest::qWait(10);
        }
        QVERIFY2(picture, qPrintable(VelmarTest::LogText()));
        QSignalSpy finished(&pusher, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        QVERIFY(pusher.state() == QProcess::NotRunning || finished.wait(15000));
        QCOMPARE(pusher.exitCode(), 0);
        for (const auto& s : idle)
            s->abort();
    }
};

QTEST_GUILESS_MAIN(TestRtmpGateLive)
#include "tst_rtmpgatelive.moc"
