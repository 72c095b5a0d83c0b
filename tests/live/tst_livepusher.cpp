// LivePusher end to end: real pushes on loopback into an RTMP listener of the test's own
// (libavformat's listen mode, decoding what arrives), with a private PulseAudio whose null sink
// plays what the test wants the computer to play.
#include "LivePusher.h"
#include "PrivateServer.h"
#include "RtmpRelay.h"
#include "RtmpTestListener.h"
#include "StderrCapture.h"
#include "TestEnvironment.h"
#include "TonePlayer.h"

#include <QHostAddress>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <memory>

Q_DECLARE_METATYPE(LiveOutput::Fault)

namespace {

const QColor kBackground(128, 128, 128);
const QRect kRedBlock(320, 200, 96, 96);
const QRect kBlueBlock(900, 480, 96, 96);

// The scene the tests push: grey with a red and a blue block at known places.
QImage PatternFrame(const QSize& size, const QColor& first = Qt::red, const QColor& second = Qt::blue)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    QPainter painter(&image);
    painter.fillRect(kRedBlock, first);
    painter.fillRect(kBlueBlock, second);
    return image;
}

bool Near(QRgb pixel, const QColor& expected, int tolerance = 40)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance
           && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QString Describe(QRgb pixel)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

// Offers the pusher a frame every 33 ms, as the host's frame loop does, while the test waits.
class FrameFeeder {
public:
    FrameFeeder(LivePusher* pusher, QImage frame)
        : frame_(std::move(frame))
    {
        timer_.setInterval(33);
        QObject::connect(&timer_, &QTimer::timeout, [pusher, this] { pusher->PushFrame(frame_); });
        timer_.start();
    }

private:
    QImage frame_;
    QTimer timer_;
};

LivePusher::Options QuietOptions()
{
    LivePusher::Options options;
    options.audio_source = QStringLiteral("none");
    return options;
}

} // namespace

class TestLivePusher : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        sound_ = std::make_unique<VelmarTest::PrivatePulseAudio>();
        QVERIFY2(sound_->IsRunning(), qPrintable(sound_->Error()));
        sound_->ExportToEnvironment();
    }

    // The picture arrives decodable, at the pushed size, with the blocks where they were drawn; the
    // pusher's own count agrees with what the ingest decoded.
    void pictureArrivesWithItsPattern_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1278x718, rows and columns not a multiple of 16") << QSize(1278, 718);
        QTest::newRow("odd 1001x601 pushed as 1000x600") << QSize(1001, 601);
    }
    void pictureArrivesWithItsPattern()
    {
        QFETCH(QSize, size);
        RtmpTestListener listener;
        QString error;
        QVERIFY2(listener.Start(&error), qPrintable(error));
        LivePusher pusher(QuietOptions());
        QSignalSpy connected(&pusher, &LiveOutput::Connected);
        QSignalSpy failed(&pusher, &LiveOutput::Failed);
        QSignalSpy stopped(&pusher, &LiveOutput::Stopped);
        pusher.Start(listener.Url(QStringLiteral("streamkey123")));
        QVERIFY(connected.wait(10000));
        {
            FrameFeeder feeder(&pusher, PatternFrame(size));
            QTRY_VERIFY_WITH_TIMEOUT(listener.VideoFrames() >= 15, 20000);
        }
        const QImage picture = listener.LastPicture();
        QCOMPARE(picture.size(), QSize(size.width() & ~1, size.height() & ~1));
        const QRgb red = picture.pixel(kRedBlock.center());
        const QRgb blue = picture.pixel(kBlueBlock.center());
        const QRgb grey = picture.pixel(10, 10);
        QVERIFY2(Near(red, Qt::red), qPrintable(Describe(red)));
        QVERIFY2(Near(blue, Qt::blue), qPrintable(Describe(blue)));
        QVERIFY2(Near(grey, kBackground, 12), qPrintable(Describe(grey)));
        QVERIFY(listener.Keyframes() >= 1);

        LiveOutputStats stats = pusher.Stats();
        QCOMPARE(stats.width, size.width() & ~1);
        QCOMPARE(stats.height, size.height() & ~1);
        QVERIFY(stats.fps > 0);
        QVERIFY(stats.kbps > 0);
        pusher.Stop();
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(failed.count(), 0);
        stats = pusher.Stats();
        QTRY_COMPARE_WITH_TIMEOUT(listener.SessionsEnded(), 1, 10000);
        QCOMPARE(qint64(listener.VideoFrames()), stats.framesSent);
        QVERIFY(stats.bytesSent > listener.VideoBytes()); // pictures, sound and FLV's framing
    }

    // The computer's sound reaches the stream; with the source "none" or no sound server the stream
    // carries silence at the right rate, its timestamps without a gap.
    void soundOfTheComputer_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<bool>("expectTone");
        QTest::newRow("default monitor, a 440 Hz tone playing") << "@DEFAULT_MONITOR@" << true << true;
        QTest::newRow("the null sink's monitor by name") << "velmar_null.monitor" << true << true;
        QTest::newRow("source none, the tone playing anyway") << "none" << true << false;
        QTest::newRow("no sound server answers") << "@DEFAULT_MONITOR@" << false << false;
    }
    void soundOfTheComputer()
    {
        QFETCH(QString, source);
        QFETCH(bool, serverUp);
        QFETCH(bool, expectTone);
        VelmarTest::ClearLog();
        TonePlayer tone(440, 0.5);
        QVERIFY2(tone.Error().isEmpty(), qPrintable(tone.Error()));
        const QByteArray server = qgetenv("PULSE_SERVER");
        if (!serverUp)
            qputenv("PULSE_SERVER", "unix:" + VelmarTest::PrivateDir().toUtf8() + "/no-sound-server-here");
        RtmpTestListener listener;
        QString error;
        QVERIFY2(listener.Start(&error), qPrintable(error));
        LivePusher::Options options;
        options.audio_source = source;
        LivePusher pusher(options);
        QSignalSpy connected(&pusher, &LiveOutput::Connected);
        pusher.Start(listener.Url(QStringLiteral("streamkey123")));
        QVERIFY(connected.wait(10000));
        {
            FrameFeeder feeder(&pusher, PatternFrame(QSize(640, 360)));
            // Three seconds of the stream's own time; the first second is left for the capture to start.
            QTRY_VERIFY_WITH_TIMEOUT(listener.LastVideoPtsMs() >= 3000 && listener.AudioFrames() >= 3 * 48000, 30000);
        }
        qputenv("PULSE_SERVER", server);
        // The median over ten 100 ms windows (44 whole periods each): a click where the capture was
        // late under load spoils one window, not the verdict.
        const std::vector<float> last = listener.LastAudio(48000);
        auto median = [&last](double hz) {
            std::vector<double> amplitudes;
            for (size_t at = 0; at + 4800 <= last.size(); at += 4800)
                amplitudes.push_back(
                    ToneAmplitude(std::vector<float>(last.begin() + at, last.begin() + at + 4800), hz));
            std::sort(amplitudes.begin(), amplitudes.end());
            return amplitudes.empty() ? 0.0 : amplitudes[amplitudes.size() / 2];
        };
        const double at440 = median(440);
        const double at1000 = median(1000);
        const QByteArray figures =
            QStringLiteral("440 Hz %1, 1 kHz %2, rms %3").arg(at440).arg(at1000).arg(Rms(last)).toUtf8();
        if (expectTone) {
            QVERIFY2(at440 > 0.3, figures);
            QVERIFY2(at1000 < 0.02, figures);
        } else {
            QVERIFY2(Rms(last) < 0.001, figures);
        }
        QCOMPARE(listener.AudioGaps(), 0);
        // Silence by choice is no fault; silence for want of a server is logged once, with its cause.
        const QString silenceNotice = QStringLiteral("the stream carries silence");
        if (!serverUp)
            QTRY_VERIFY_WITH_TIMEOUT(VelmarTest::LogText().count(silenceNotice) == 1, 10000);
        // Sound keeps pace with the pictures' clock: within the capture's lag bound (200 ms), one AAC
        // frame (21 ms) and one picture (33 ms).
        const double soundS = listener.AudioFrames() / 48000.0;
        const double pictureS = listener.LastVideoPtsMs() / 1000.0;
        QVERIFY2(qAbs(soundS - pictureS) < 0.3,
                 qPrintable(QStringLiteral("sound %1 s, pictures %2 s").arg(soundS).arg(pictureS)));
        pusher.Stop();
        bool marker = false; // after anything the push queued
        QMetaObject::invokeMethod(
            &pusher, [&marker] { marker = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(marker);
        QCOMPARE(VelmarTest::LogText().count(silenceNotice), serverUp ? 0 : 1);
    }

    // A push can be stopped and started again, and started again after a failure.
    void startsAgainAfterStopAndAfterFailure()
    {
        RtmpTestListener listener;
        QString error;
        QVERIFY2(listener.Start(&error), qPrintable(error));
        LivePusher pusher(QuietOptions());
        QSignalSpy connected(&pusher, &LiveOutput::Connected);
        QSignalSpy failed(&pusher, &LiveOutput::Failed);
        QSignalSpy stopped(&pusher, &LiveOutput::Stopped);
        FrameFeeder feeder(&pusher, PatternFrame(QSize(640, 360)));

        pusher.Start(listener.Url(QStringLiteral("firstkey1")));
        QVERIFY(connected.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(listener.VideoFrames() >= 5, 10000);
        pusher.Stop();
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!pusher.IsLive());

        QVERIFY(listener.WaitListening());
        pusher.Start(listener.Url(QStringLiteral("secondkey2")));
        QVERIFY(connected.wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(listener.Sessions(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(listener.VideoFrames() >= 5, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(pusher.Stats().framesSent >= 5, 10000);

        // Start while live ends the running push first, with its Stopped.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 deadPort = closed.serverPort();
        closed.close();
        pusher.Start(QStringLiteral("rtmp://127.0.0.1:%1/live/thirdkey3").arg(deadPort));
        QCOMPARE(stopped.count(), 2);
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.at(0).at(1).value<LiveOutput::Fault>(), LiveOutput::Unreachable);

        QVERIFY(listener.WaitListening());
        pusher.Start(listener.Url(QStringLiteral("fourthkey4")));
        QVERIFY(connected.wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(listener.Sessions(), 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(listener.VideoFrames() >= 5, 10000);
        pusher.Stop();
        QCOMPARE(stopped.count(), 3);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(connected.count(), 3);
    }

    // Each way a push fails before it is live, with its kind; the reason and the log name the
    // address with the key masked and never the key.
    void failsBeforeLive_data()
    {
        QTest::addColumn<QString>("ingest");
        QTest::addColumn<LiveOutput::Fault>("kind");
        QTest::newRow("nothing listens") << "closed port" << LiveOutput::Unreachable;
        QTest::newRow("a server that never answers, past the connect time-out") << "silent" << LiveOutput::Unreachable;
        QTest::newRow("a server that closes at once") << "closing" << LiveOutput::Unreachable;
        QTest::newRow("the key gate turns the stream key down") << "gate" << LiveOutput::Refused;
        QTest::newRow("not an RTMP address") << "file" << LiveOutput::Other;
    }
    void failsBeforeLive()
    {
        QFETCH(QString, ingest);
        QFETCH(LiveOutput::Fault, kind);
        const QString key = QStringLiteral("wrongkey9876");
        VelmarTest::ClearLog();
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        quint16 port = server.serverPort();
        std::unique_ptr<RtmpTestListener> listener;
        std::unique_ptr<RelayThread> gate;
        if (ingest == QLatin1String("closed port")) {
            server.close();
        } else if (ingest == QLatin1String("closing")) {
            QObject::connect(&server, &QTcpServer::newConnection, [&server] {
                while (QTcpSocket* socket = server.nextPendingConnection())
                    socket->abort();
            });
        } else if (ingest == QLatin1String("gate")) {
            server.close();
            listener = std::make_unique<RtmpTestListener>();
            QString error;
            QVERIFY2(listener->Start(&error), qPrintable(error));
            gate = std::make_unique<RelayThread>(RelayHooks{[] { return false; }, [] {}, nullptr}, QHostAddress::LocalHost, 0,
                                                 "live", "rightkey1234", listener->Port());
            port = gate->StartListening(&error);
            QVERIFY2(port != 0, qPrintable(error));
        }
        LivePusher::Options options = QuietOptions();
        options.connect_timeout_ms = 300;
        LivePusher pusher(options);
        QSignalSpy connected(&pusher, &LiveOutput::Connected);
        QSignalSpy failed(&pusher, &LiveOutput::Failed);
        QSignalSpy stopped(&pusher, &LiveOutput::Stopped);
        const QString url = ingest == QLatin1String("file")
                                ? QStringLiteral("file://%1/%2").arg(VelmarTest::PrivateDir(), key)
                                : QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(port).arg(key);
        pusher.Start(url);
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.count(), 1);
        const QString reason = failed.at(0).at(0).toString();
        QVERIFY2(failed.at(0).at(1).value<LiveOutput::Fault>() == kind, qPrintable(reason));
        QVERIFY2(!reason.contains(key), qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("/live/****")) || ingest == QLatin1String("file"), qPrintable(reason));
        const QString log = VelmarTest::LogText();
        QVERIFY2(log.contains(QStringLiteral("LivePusher::Start")), qPrintable(log));
        QVERIFY2(!log.contains(key), qPrintable(log));
        QCOMPARE(connected.count(), 0);
        pusher.Stop(); // idle after a failure: nothing more to report
        QCOMPARE(stopped.count(), 0);
        QVERIFY(!QFile::exists(QStringLiteral("%1/%2").arg(VelmarTest::PrivateDir(), key)));
        if (gate)
            gate->Shutdown();
    }

    // FFmpeg names the stream it publishes in its own log (at debug level: "path = /live/<key>,
    // app = live, fname = <key>"). What it logs hides the key the session handed over, whatever
    // the address around it looks like, and nothing else: the application stays readable.
    void ffmpegLogHidesTheKeyItWasGiven_data()
    {
        QTest::addColumn<QString>("path"); // %1: the key
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown"); // what FFmpeg's line must still say
        QTest::newRow("plain application") << "live/%1" << "k3yk3yk3y0" << "app = live,";
        QTest::newRow("a '?' in the application: the key is still the one given")
            << "live?x/%1" << "k3yk3yk3y0" << "app = live?x,";
        QTest::newRow("a key of three characters is hidden too") << "live/%1" << "Q7z" << "app = live,";
    }
    void ffmpegLogHidesTheKeyItWasGiven()
    {
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        RtmpTestListener listener;
        QString error;
        QVERIFY2(listener.Start(&error), qPrintable(error));
        LivePusher pusher(QuietOptions());
        pusher.SetStreamKey(key);
        QSignalSpy connected(&pusher, &LiveOutput::Connected);
        QSignalSpy failed(&pusher, &LiveOutput::Failed);
        const int level = av_log_get_level();
        QByteArray log;
        {
            StderrCapture capture;
            av_log_set_level(AV_LOG_DEBUG);
            pusher.Start(QStringLiteral("rtmp://127.0.0.1:%1/").arg(listener.Port()) + path.arg(key));
            // The line comes before the ingest's answer: the push is live or turned down by then.
            QTRY_VERIFY_WITH_TIMEOUT(connected.count() + failed.count() > 0, 20000);
            pusher.Stop();
            av_log_set_level(level);
            log = capture.Restore();
        }
        QVERIFY2(log.contains("fname = <hidden>"), log.constData());
        QVERIFY2(!log.contains(key.toUtf8()), log.constData());
        QVERIFY2(log.contains(shown.toUtf8()), log.constData());
    }

    // A connection the ingest drops while live ends the push with Dropped, once. (One it closes
    // within the first second of stream is a refusal: see tst_livestream.)
    void droppedWhileLive()
    {
        RtmpTestListener listener;
        QString error;
        QVERIFY2(listener.Start(&error), qPrintable(error));
        listener.DropAfter(60);
        LivePusher pusher(QuietOptions());
        QSignalSpy connected(&pusher, &LiveOutput::Connected);
        QSignalSpy failed(&pusher, &LiveOutput::Failed);
        QSignalSpy stopped(&pusher, &LiveOutput::Stopped);
        FrameFeeder feeder(&pusher, PatternFrame(QSize(640, 360)));
        pusher.Start(listener.Url(QStringLiteral("streamkey123")));
        QVERIFY(connected.wait(10000));
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.at(0).at(1).value<LiveOutput::Fault>(), LiveOutput::Dropped);
        QVERIFY(!pusher.IsLive());
        pusher.Stop();
        QCOMPARE(stopped.count(), 0);
        QCOMPARE(failed.count(), 1);
    }

    // Stop ends a connect that hangs (a server that accepts and never answers) at once: Stopped,
    // and no Failed afterwards.
    void stopEndsAHangingConnect()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QSignalSpy accepted(&silent, &QTcpServer::newConnection);
        LivePusher::Options options = QuietOptions();
        options.connect_timeout_ms = 600000;
        LivePusher pusher(options);
        QSignalSpy failed(&pusher, &LiveOutput::Failed);
        QSignalSpy stopped(&pusher, &LiveOutput::Stopped);
        pusher.Start(QStringLiteral("rtmp://127.0.0.1:%1/live/streamkey123").arg(silent.serverPort()));
        QVERIFY(accepted.wait(10000));
        pusher.Stop();
        QCOMPARE(stopped.count(), 1);
        // A marker after anything the stopped push could still have queued.
        bool marker = false;
        QMetaObject::invokeMethod(
            &pusher, [&marker] { marker = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(marker);
        QCOMPARE(failed.count(), 0);
    }

    // While the encoder is busy, PushFrame does not wait: the frame waiting in the mailbox gives way
    // to the newer one and counts as dropped, and the newest picture is the one sent next.
    void busyEncoderDropsInsteadOfBlocking()
    {
        RtmpTestListener listener;
        QString error;
        QVERIFY2(listener.Start(&error), qPrintable(error));
        LivePusher pusher(QuietOptions());
        QSemaphore inHook;
        QSemaphore release;
        std::atomic<int> sent{0};
        pusher.SetSentHook([&](qint64, qint64) {
            if (++sent == 1) {
                inHook.release();
                release.acquire(); // the encoder is held here, after its first frame
            }
        });
        QSignalSpy connected(&pusher, &LiveOutput::Connected);
        pusher.Start(listener.Url(QStringLiteral("streamkey123")));
        QVERIFY(connected.wait(10000));
        const QSize size(1280, 720);
        pusher.PushFrame(PatternFrame(size, Qt::red, Qt::blue));
        QVERIFY(inHook.tryAcquire(1, 10000));
        pusher.PushFrame(PatternFrame(size, Qt::green, Qt::green));
        pusher.PushFrame(PatternFrame(size, Qt::yellow, Qt::yellow));
        pusher.PushFrame(PatternFrame(size, Qt::magenta, Qt::cyan));
        QCOMPARE(pusher.Stats().framesDropped, qint64(2));
        QCOMPARE(pusher.Stats().framesSent, qint64(1));
        release.release();
        QTRY_COMPARE_WITH_TIMEOUT(pusher.Stats().framesSent, qint64(2), 10000);
        pusher.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(listener.VideoFrames(), 2, 10000);
        const QImage picture = listener.LastPicture();
        QVERIFY2(Near(picture.pixel(kRedBlock.center()), Qt::magenta),
                 qPrintable(Describe(picture.pixel(kRedBlock.center()))));
        QVERIFY2(Near(picture.pixel(kBlueBlock.center()), Qt::cyan),
                 qPrintable(Describe(picture.pixel(kBlueBlock.center()))));
        QCOMPARE(pusher.Stats().framesDropped, qint64(2));
    }

private:
    std::unique_ptr<VelmarTest::PrivatePulseAudio> sound_;
};

QTEST_MAIN(TestLivePusher)
#include "tst_livepusher.moc"
