// The receiver end to end: the `ffmpeg` program pushes real RTMP (H.264 + AAC in FLV, as phone apps
// send) to the server on loopback, and the test reads what a plug-in reads — states, pictures
// (size and colour), sound format and bytes — and what the log says about refused pushes.
#include "PelicastSettings.h"
#include "PhonePush.h"
#include "ReceiverQueues.h"
#include "RtmpHandler.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

namespace {

RtmpHandler* Handler()
{
    return Singleton<RtmpHandler>::Instance(true);
}

/// The states the handler reports entering (RtmpHandler::StateChanged), in order, from the state it
/// was in when the recorder was made: a state held for a moment is recorded all the same.
class StateRecorder {
public:
    StateRecorder()
    {
        // Reports of changes made before now are delivered first, to no one.
        QCoreApplication::sendPostedEvents(Handler(), QEvent::MetaCall);
        QObject::connect(Handler(), &RtmpHandler::StateChanged, &context_, [this](int from, int to) {
            if (!changed_)
                states_ = {from}; // changed while the recorder was being made
            else if (from != states_.last())
                states_.append(-1); // a report missing: shown as "?"
            changed_ = true;
            states_.append(to);
        });
        states_ = {Handler()->GetCurrState()};
    }
    /// The states so far, "5 -> 6 -> 7 -> 5".
    QString Text() const
    {
        QStringList parts;
        for (int s : states_)
            parts << (s < 0 ? QStringLiteral("?") : QString::number(s));
        return parts.join(QStringLiteral(" -> "));
    }

private:
    QObject context_; // the connection ends with the recorder
    QVector<int> states_;
    bool changed_ = false;
};

struct Picture : DecodedPicture {
    /// B, G, R of the pixel at (x, y).
    QVector<int> At(int x, int y) const
    {
        const int i = (y * width + x) * 4;
        return {uchar(bgra[i]), uchar(bgra[i + 1]), uchar(bgra[i + 2])};
    }
};

/// The last picture of one video packet (null size when the packet was empty or its last picture
/// was not whole).
Picture TakePicture()
{
    s_Data packet;
    Picture picture;
    if (!Handler()->GetDecodedVideoData(&packet) || !packet.buffer)
        return picture;
    while (packet.buffer->GetReadableSize() >= 4)
        ReadPicture(packet.buffer, &picture);
    packet.Clear();
    return picture;
}

long TakeSoundBytes()
{
    return ::TakeSoundBytes(Handler());
}

/// Waits for the program to end with the event loop running (the state reports keep arriving).
bool WaitFinished(QProcess& process, int timeoutMs)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    return finished.wait(timeoutMs) || process.state() == QProcess::NotRunning;
}

bool Near(const QVector<int>& bgr, int b, int g, int r)
{
    return qAbs(bgr[0] - b) <= 20 && qAbs(bgr[1] - g) <= 20 && qAbs(bgr[2] - r) <= 20;
}

} // namespace

class TestRtmpHandler : public QObject {
    Q_OBJECT

private:
    QString ffmpeg_;

    /// Waits for a picture of the given size with the given colour at its centre.
    bool WaitForPicture(int width, int height, int b, int g, int r, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const Picture p = TakePicture();
            if (p.width == width && p.height == height && Near(p.At(width / 2, height / 2), b, g, r)
                && Near(p.At(2, 2), b, g, r))
                return true;
            QTest::qWait(5);
        }
        return false;
    }

    void StartPush(QProcess& pusher, const QStringList& args)
    {
        pusher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pusher.start(ffmpeg_, args);
        QVERIFY(pusher.waitForStarted(5000));
    }

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        ffmpeg_ = PhonePush::Program();
        if (ffmpeg_.isEmpty())
            QSKIP("the ffmpeg program is not installed");
        PelicastSettings::StoreListenAddress(QStringLiteral("127.0.0.1"), 0);
        QCOMPARE(Handler()->GetCurrState(), 0);
        QVERIFY(Handler()->GetServerUrl().isEmpty());
        Handler()->StartServer();
        QCOMPARE(Handler()->GetCurrState(), 5);
    }

    void cleanupTestCase() { Singleton<RtmpHandler>::Release(); }

    void init()
    {
        if (Handler()->GetCurrState() != 5) {
            Handler()->StartServer();
            QTRY_COMPARE_WITH_TIMEOUT(Handler()->GetCurrState(), 5, 10000);
        }
        VelmarTest::ClearLog();
    }

    void urlNamesLoopbackPortAndKey()
    {
        const QString url = Handler()->GetServerUrl();
        const QRegularExpression form(QStringLiteral("^rtmp://127\\.0\\.0\\.1:(\\d+)/live/([0-9a-f]{32})$"));
        const QRegularExpressionMatch m = form.match(url);
        QVERIFY2(m.hasMatch(), qPrintable(url));
        QVERIFY(m.captured(1).toInt() > 0);
        // A new run gets a new key.
        Handler()->Stop();
        QCOMPARE(Handler()->GetCurrState(), 1);
        QVERIFY(Handler()->GetServerUrl().isEmpty());
        Handler()->StartServer();
        QCOMPARE(Handler()->GetCurrState(), 5);
        QVERIFY(Handler()->GetServerUrl() != url);
        QVERIFY(!VelmarTest::LogText().contains(form.match(Handler()->GetServerUrl()).captured(2)));
    }

    void addressAndPathFromSettings_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("urlStart");
        QTest::newRow("loopback interface by name")
            << QStringLiteral("lo") << QString() << QStringLiteral("rtmp://127.0.0.1:");
        QTest::newRow("address and path")
            << QStringLiteral("127.0.0.1") << QStringLiteral("/phone/") << QStringLiteral("rtmp://127.0.0.1:");
        QTest::newRow("path that would break the URL falls back")
            << QStringLiteral("127.0.0.1") << QStringLiteral("a b/c") << QStringLiteral("rtmp://127.0.0.1:");
    }

    void addressAndPathFromSettings()
    {
        QFETCH(QString, address);
        QFETCH(QString, app);
        QFETCH(QString, urlStart);
        if (address == QLatin1String("lo") && !QNetworkInterface::interfaceFromName(address).isValid())
            QSKIP("no interface named lo");
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, PelicastSettings::Organisation(),
                           PelicastSettings::Application());
        settings.setValue(PelicastSettings::AddressKey(), address);
        if (!app.isNull())
            settings.setValue(PelicastSettings::AppPathKey(), app);
        settings.sync();
        Handler()->Stop();
        Handler()->StartServer();
        settings.setValue(PelicastSettings::AddressKey(), QStringLiteral("127.0.0.1"));
        settings.remove(PelicastSettings::AppPathKey());
        settings.sync();
        QCOMPARE(Handler()->GetCurrState(), 5);
        const QString url = Handler()->GetServerUrl();
        QVERIFY2(url.startsWith(urlStart), qPrintable(url));
        const QString expectedApp = app == QLatin1String("/phone/") ? QStringLiteral("phone") : QStringLiteral("live");
        QCOMPARE(url.section(QLatin1Char('/'), 3, 3), expectedApp);
        QVERIFY(VelmarTest::LogText().contains(address == QLatin1String("lo") ? QStringLiteral("interface lo")
                                                                              : QStringLiteral("(setting)")));

        // A phone pushing to exactly that URL is served.
        QProcess pusher;
        StartPush(pusher, PhonePush::Arguments(QStringLiteral("color=c=red:size=160x120:rate=30"), url, 1));
        QVERIFY(WaitForPicture(160, 120, 0, 0, 255));
        QVERIFY(WaitFinished(pusher, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(Handler()->GetCurrState(), 5, 10000);
        Handler()->Stop();
    }

    void pushShowsPicturesAndSoundThenListensAgain()
    {
        const QString url = Handler()->GetServerUrl();
        const QString served = QStringLiteral("5 -> 6 -> 7 -> 5");
        StateRecorder states;
        QProcess pusher;
        StartPush(pusher, PhonePush::Arguments(QStringLiteral("color=c=red:size=320x240:rate=30"), url, 2.5));
        QTRY_COMPARE_WITH_TIMEOUT(Handler()->GetCurrState(), 7, 10000);
        QVERIFY2(WaitForPicture(320, 240, 0, 0, 255), "no red 320x240 picture");
        QTRY_VERIFY_WITH_TIMEOUT(Handler()->GetAudioSampleRate() > 0, 5000);
        QCOMPARE(Handler()->GetAudioSampleRate(), 44100);
        QCOMPARE(Handler()->GetAudioChannelCount(), 2);
        QCOMPARE(Handler()->GetAudioSampleSize(), 16);
        long sound = 0;
        QTRY_VERIFY_WITH_TIMEOUT((sound += TakeSoundBytes()) > 44100, 5000); // more than 0.25 s of sound
        QCOMPARE(sound % 4, 0L);
        QVERIFY(WaitFinished(pusher, 15000));
        QCOMPARE(pusher.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(states.Text(), served, 10000);
        QVERIFY(Handler()->GetAudioSampleRate() <= 0);
        QCOMPARE(TakePicture().width, 0); // nothing of the phone left once it is gone

        // The next phone, at another size: pictures of the new size.
        StateRecorder again;
        QProcess second;
        StartPush(second, PhonePush::Arguments(QStringLiteral("color=c=blue:size=640x360:rate=30"), url, 2));
        QTRY_COMPARE_WITH_TIMEOUT(Handler()->GetCurrState(), 7, 10000);
        QVERIFY2(WaitForPicture(640, 360, 255, 0, 0), "no blue 640x360 picture from the second push");
        QVERIFY(WaitFinished(second, 15000));
        QTRY_VERIFY2_WITH_TIMEOUT(again.Text() == served,
                                  qPrintable(again.Text() + "\n" + VelmarTest::LogText()), 10000);
    }

    void wrongPushRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong stream key") << QStringLiteral("key") << QStringLiteral("wrong stream key");
        QTest::newRow("other application path")
            << QStringLiteral("app") << QStringLiteral("connect to another application path");
        QTest::newRow("no stream key") << QStringLiteral("nokey") << QStringLiteral("refused");
    }

    void wrongPushRefused()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        const QString url = Handler()->GetServerUrl();
        const QString key = url.section(QLatin1Char('/'), -1);
        const QString base = url.section(QLatin1Char('/'), 0, -3);
        QString target;
        if (change == QLatin1String("key"))
            target =
                base + QStringLiteral("/live/") + QString(key).replace(0, 1, key[0] == QLatin1Char('a') ? "b" : "a");
        else if (change == QLatin1String("app"))
            target = base + QStringLiteral("/other/") + key;
        else
            target = base + QStringLiteral("/live");
        StateRecorder states;
        QProcess pusher;
        StartPush(pusher, PhonePush::Arguments(QStringLiteral("color=c=red:size=160x120:rate=30"), target, 1));
        QVERIFY(WaitFinished(pusher, 20000));
        QVERIFY(pusher.exitCode() != 0);
        QTRY_VERIFY_WITH_TIMEOUT(VelmarTest::LogText().contains(reason), 5000);
        QCOMPARE(TakePicture().width, 0);

        // The refused push changed no state, not even for a moment: the next phone's push, to the
        // right address, is the first change recorded.
        QProcess next;
        StartPush(next, PhonePush::Arguments(QStringLiteral("color=c=blue:size=160x120:rate=30"), url, 1));
        QVERIFY(WaitFinished(next, 15000));
        QCOMPARE(next.exitCode(), 0);
        const QString served = QStringLiteral("5 -> 6 -> 7 -> 5");
        QTRY_COMPARE_WITH_TIMEOUT(states.Text(), served, 10000);
        // Neither the real key nor the offered one reaches the log.
        QVERIFY(!VelmarTest::LogText().contains(key));
        QVERIFY(!VelmarTest::LogText().contains(key.mid(1)));
    }

    void brokenStreamEndsConnection_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("states"); // from the push's start until it is over
        const QString decoded = QStringLiteral("5 -> 6 -> 7 -> 5");
        QTest::newRow("pusher killed") << QStringLiteral("kill") << decoded;
        QTest::newRow("cut flv file") << QStringLiteral("cut") << decoded;
        QTest::newRow("garbage inside the flv file") << QStringLiteral("garbage") << decoded;
        // Accepted, but no picture (nor sound) ever reaches the queues.
        QTest::newRow("picture larger than 4096") << QStringLiteral("oversized") << QStringLiteral("5 -> 6 -> 5");
    }

    void brokenStreamEndsConnection()
    {
        QFETCH(QString, how);
        QFETCH(QString, states);
        const QString url = Handler()->GetServerUrl();
        StateRecorder recorder;
        QProcess pusher;
        if (how == QLatin1String("kill")) {
            StartPush(pusher, PhonePush::Arguments(QStringLiteral("color=c=red:size=320x240:rate=30"), url, 20));
            QTRY_COMPARE_WITH_TIMEOUT(Handler()->GetCurrState(), 7, 10000);
            pusher.kill();
            QVERIFY(WaitFinished(pusher, 5000));
        } else if (how == QLatin1String("oversized")) {
            StartPush(pusher, PhonePush::Arguments(QStringLiteral("color=c=red:size=4112x16:rate=30"), url, 2, false));
            QVERIFY(WaitFinished(pusher, 20000));
            QTRY_VERIFY_WITH_TIMEOUT(VelmarTest::LogText().contains(QStringLiteral("4112x16")), 5000);
            QVERIFY(VelmarTest::LogText().contains(QStringLiteral("refused")));
            QCOMPARE(TakePicture().width, 0);
        } else {
            // A recorded stream, damaged, sent at its own pace with its packets copied as they are.
            const QString file = VelmarTest::PrivateDir() + QStringLiteral("/stream.flv");
            QProcess record;
            QStringList args = PhonePush::Arguments(QStringLiteral("testsrc=size=320x240:rate=30"), file, 2);
            args.removeAll(QStringLiteral("-re"));
            args.prepend(QStringLiteral("-y"));
            QCOMPARE(QProcess::execute(ffmpeg_, args), 0);
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            if (how == QLatin1String("cut")) {
                QVERIFY(f.resize(size / 2 + 7)); // ends inside a tag
            } else {
                f.seek(size / 3);
                QByteArray noise(4096, '\0');
                for (int i = 0; i < noise.size(); ++i)
                    noise[i] = char((i * 7919 + 13) & 0xFF);
                f.write(noise);
            }
            f.close();
            StartPush(pusher, {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("quiet"),
                               QStringLiteral("-re"), QStringLiteral("-i"), file, QStringLiteral("-c"),
                               QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("flv"), url});
            QVERIFY(WaitFinished(pusher, 20000));
        }
        // Back to listening without a moment stopped (1) or restarting (2-4).
        QTRY_COMPARE_WITH_TIMEOUT(recorder.Text(), states, 15000);

        // The server listens again: the next phone is served, and nothing happened in between.
        QProcess next;
        StartPush(next, PhonePush::Arguments(QStringLiteral("color=c=white:size=160x120:rate=30"), url, 1.5));
        QVERIFY2(WaitForPicture(160, 120, 235, 235, 235), "no picture after the broken stream");
        QVERIFY(WaitFinished(next, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.Text(), states + QStringLiteral(" -> 6 -> 7 -> 5"), 10000);
    }

    void notRtmpClosedAtOnce()
    {
        // Something else than a phone (a browser, a scanner) is turned away on its first bytes.
        const QUrl url(Handler()->GetServerUrl());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(url.host()), quint16(url.port()));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        QVERIFY(closed.wait(5000));
        QTRY_VERIFY_WITH_TIMEOUT(VelmarTest::LogText().contains(QStringLiteral("not a plain RTMP handshake")), 5000);
        QCOMPARE(Handler()->GetCurrState(), 5);
    }

    void secondPhoneRefusedWhileOneIsConnected()
    {
        const QString url = Handler()->GetServerUrl();
        QProcess first;
        StartPush(first, PhonePush::Arguments(QStringLiteral("color=c=red:size=160x120:rate=30"), url, 20));
        QTRY_COMPARE_WITH_TIMEOUT(Handler()->GetCurrState(), 7, 10000);
        QProcess second;
        StartPush(second, PhonePush::Arguments(QStringLiteral("color=c=blue:size=160x120:rate=30"), url, 1));
        QVERIFY(WaitFinished(second, 20000));
        QVERIFY(second.exitCode() != 0);
        QVERIFY(VelmarTest::LogText().contains(QStringLiteral("another phone is connected")));
        QCOMPARE(Handler()->GetCurrState(), 7);
        QVERIFY(WaitForPicture(160, 120, 0, 0, 255));
        first.kill();
        QVERIFY(WaitFinished(first, 5000));
        QTRY_COMPARE_WITH_TIMEOUT(Handler()->GetCurrState(), 5, 10000);
    }

    void stopEndsEverythingAndSignals()
    {
        QSignalSpy stopped(Handler(), &RtmpHandler::ThreadStop);
        QProcess pusher;
        StartPush(pusher,
                  PhonePush::Arguments(QStringLiteral("color=c=red:size=160x120:rate=30"), Handler()->GetServerUrl(), 20));
        QTRY_COMPARE_WITH_TIMEOUT(Handler()->GetCurrState(), 7, 10000);
        Handler()->Stop();
        QCOMPARE(Handler()->GetCurrState(), 1);
        QVERIFY(Handler()->GetServerUrl().isEmpty());
        QCOMPARE(TakePicture().width, 0);
        QVERIFY(stopped.wait(5000));
        QCOMPARE(stopped.count(), 1);
        QVERIFY(WaitFinished(pusher, 10000)); // the phone sees its connection closed
        // Stopping again changes nothing and signals nothing more.
        Handler()->Stop();
        QTest::qWait(0);
        QCOMPARE(stopped.count(), 1);
    }

    void portInUseFailsWithThreadStop()
    {
        Handler()->Stop();
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress(QHostAddress::LocalHost), 0));
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, PelicastSettings::Organisation(),
                           PelicastSettings::Application());
        settings.setValue(PelicastSettings::PortKey(), taken.serverPort());
        settings.sync();
        QSignalSpy stopped(Handler(), &RtmpHandler::ThreadStop);
        Handler()->StartServer();
        QCOMPARE(Handler()->GetCurrState(), 1);
        QVERIFY(Handler()->GetServerUrl().isEmpty());
        QVERIFY(stopped.wait(5000));
        QVERIFY(VelmarTest::LogText().contains(QStringLiteral("cannot listen")));
        settings.setValue(PelicastSettings::PortKey(), 0);
        settings.sync();
    }
};

QTEST_GUILESS_MAIN(TestRtmpHandler)
#include "tst_rtmphandler.moc"
