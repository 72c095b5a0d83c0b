// Pictures of every shape through the real receiver: the `ffmpeg` program pushes H.264 of widths and
// heights that are not multiples of 16 (phone screens: 1080 wide), odd ones in 4:4:4, and the test
// reads every picture back. FFmpeg's own code writes the decoded and converted pixels, which
// AddressSanitizer does not watch, so this program is built without it and run by CTest under
// glibc's malloc checking (libc_malloc_debug.so.0, glibc.malloc.check=3): a write past the end of a
// block the receiver hands to FFmpeg ends the process when the block is freed.
#include "LogManager.h"
#include "PelicastSettings.h"
#include "PhonePush.h"
#include "ReceiverQueues.h"
#include "RtmpHandler.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kOverrunArgument[] = "--overrun-one-byte";

RtmpHandler* Handler()
{
    return Singleton<RtmpHandler>::Instance(true);
}

struct Picture : DecodedPicture {
    QString Bgr(int x, int y) const
    {
        const int i = (y * width + x) * 4;
        return QStringLiteral("%1,%2,%3").arg(uchar(bgra[i])).arg(uchar(bgra[i + 1])).arg(uchar(bgra[i + 2]));
    }
    bool Near(int x, int y, int b, int g, int r) const
    {
        const int i = (y * width + x) * 4;
        return qAbs(uchar(bgra[i]) - b) <= 24 && qAbs(uchar(bgra[i + 1]) - g) <= 24 && qAbs(uchar(bgra[i + 2]) - r) <= 24;
    }
};

/// Every picture waiting, each checked to be whole (its header's size and exactly its bytes).
/// False when a payload does not hold whole pictures.
bool TakePictures(QVector<Picture>* pictures)
{
    for (int packets = 0; packets < 64; ++packets) {
        s_Data packet;
        if (!Handler()->GetDecodedVideoData(&packet) || !packet.buffer)
            return true;
        while (packet.buffer->GetReadableSize() > 0) {
            Picture p;
            if (!ReadPicture(packet.buffer, &p)) {
                packet.Clear();
                return false;
            }
            pictures->append(p);
        }
        packet.Clear();
    }
    return true;
}

long TakeSoundBytes()
{
    return ::TakeSoundBytes(Handler());
}

/// The child inherits neither the preload nor the tunables: only this process is checked.
QProcessEnvironment PusherEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    env.remove(QStringLiteral("GLIBC_TUNABLES"));
    return env;
}

} // namespace

class TestPictureSizes : public QObject {
    Q_OBJECT

private:
    QString ffmpeg_;
    QTemporaryDir dir_;

private slots:
    void initTestCase()
    {
        // The checking this test relies on is on: a one-byte overrun in a child of this program
        // must end it.
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kOverrunArgument)});
        QVERIFY(child.waitForFinished(30000));
        QVERIFY2(child.exitStatus() == QProcess::CrashExit,
                 "glibc's malloc checking is off: run this test through CTest (LD_PRELOAD=libc_malloc_debug.so.0 "
                 "GLIBC_TUNABLES=glibc.malloc.check=3)");

        ffmpeg_ = PhonePush::Program();
        if (ffmpeg_.isEmpty())
            QSKIP("the ffmpeg program is not installed");
        QVERIFY(dir_.isValid());
        qRegisterMetaType<QProcess::ExitStatus>();
        Singleton<LogManager>::Replace(new LogManager(dir_.filePath(QStringLiteral("log.txt"))));
        PelicastSettings::StoreListenAddress(QStringLiteral("127.0.0.1"), 0);
        Handler()->StartServer();
        QCOMPARE(Handler()->GetCurrState(), 5);
    }

    void cleanupTestCase() { Singleton<RtmpHandler>::Release(); }

    void everyPictureComesWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("pixelFormat");
        QTest::newRow("1080x2340 phone") << 1080 << 2340 << "yuv420p";
        QTest::newRow("1080x1920 phone") << 1080 << 1920 << "yuv420p";
        QTest::newRow("1078x1918") << 1078 << 1918 << "yuv420p";
        QTest::newRow("854x480") << 854 << 480 << "yuv420p";
        QTest::newRow("1088x1920 multiple of 16") << 1088 << 1920 << "yuv420p";
        QTest::newRow("1081x1921 odd, 4:4:4") << 1081 << 1921 << "yuv444p";
        QTest::newRow("17x9 odd, 4:4:4") << 17 << 9 << "yuv444p";
    }

    void everyPictureComesWhole()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, pixelFormat);
        QTRY_COMPARE_WITH_TIMEOUT(Handler()->GetCurrState(), 5, 10000);

        // Four quarters: red, blue (right), green (bottom), white (bottom right); the corners tell
        // rows and columns apart. The source is made in the pixel format pushed, or a 4:2:0 one
        // would round odd sizes down.
        const QString picture =
            QStringLiteral("color=c=red:size=%1x%2:rate=25,format=%3,"
                           "drawbox=x=iw/2:y=0:w=iw-iw/2:h=ih/2:color=blue:t=fill,"
                           "drawbox=x=0:y=ih/2:w=iw/2:h=ih-ih/2:color=lime:t=fill,"
                           "drawbox=x=iw/2:y=ih/2:w=iw-iw/2:h=ih-ih/2:color=white:t=fill")
                .arg(width)
                .arg(height)
                .arg(pixelFormat);
        QStringList args = PhonePush::Arguments(picture, Handler()->GetServerUrl(), 1.2);
        args[args.indexOf(QStringLiteral("yuv420p"))] = pixelFormat;
        QProcess pusher;
        pusher.setProcessEnvironment(PusherEnvironment());
        pusher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QSignalSpy finished(&pusher, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        pusher.start(ffmpeg_, args);
        QVERIFY(pusher.waitForStarted(5000));

        QVector<Picture> pictures;
        long soundBytes = 0;
        // Read while the push lasts, then what is left once the receiver is back to listening.
        for (int round = 0; round < 3000 && (finished.isEmpty() || Handler()->GetCurrState() != 5); ++round) {
            QVERIFY2(TakePictures(&pictures), "a payload that is not whole pictures");
            soundBytes += TakeSoundBytes();
            QTest::qWait(10);
        }
        QVERIFY(TakePictures(&pictures));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(pusher.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pusher.exitCode(), 0);

        QVERIFY2(pictures.size() >= 5, qPrintable(QString::number(pictures.size())));
        QVERIFY(soundBytes > 0);
        // drawbox leaves the last column and row of an odd size as they were: the corner checked
        // there is the one inside.
        const int x1 = width - 1 - width % 2;
        const int y1 = height - 1 - height % 2;
        int right = 0;
        for (const Picture& p : qAsConst(pictures)) {
            QCOMPARE(p.width, width);
            QCOMPARE(p.height, height);
            if (p.Near(0, 0, 0, 0, 255) && p.Near(x1, 0, 255, 0, 0) && p.Near(0, y1, 0, 255, 0) && p.Near(x1, y1, 255, 255, 255))
                ++right;
        }
        // The encoder's first pictures may still be blurred; most are sharp.
        const Picture& last = pictures.last();
        QVERIFY2(right * 2 >= pictures.size(),
                 qPrintable(QStringLiteral("%1 of %2 right; the last one's corners (BGR): %3 %4 %5 %6")
                                .arg(right)
                                .arg(pictures.size())
                                .arg(last.Bgr(0, 0), last.Bgr(x1, 0), last.Bgr(0, y1), last.Bgr(x1, y1))));
    }
};

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kOverrunArgument) == 0) {
        // One byte past a 13-byte block, then freed: only a malloc that checks notices. (The size
        // goes through a volatile so the compiler does not see the overrun.)
        volatile size_t size = 13;
        auto* block = static_cast<volatile unsigned char*>(std::malloc(size));
        block[size] = static_cast<unsigned char>(block[size] + 1);
        std::free(const_cast<unsigned char*>(block));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestPictureSizes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_picturesizes.moc"
