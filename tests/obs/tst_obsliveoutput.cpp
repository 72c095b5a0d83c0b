// The dock's live output against OBS's streaming as OBS 29's window drives it (ObsFrontendStub, on
// a private libobs): a push stopped while OBS still connects and started again, an ingest that does
// not answer, a connection that drops while live, the streamer's own stop in OBS. What must hold:
// each push ends exactly once and nothing of an old push is taken for the new one; OBS's streaming
// is never started while an earlier attempt still runs in it; OBS's failure boxes never pile up.
#include "IngestProbe.h"
#include "NestedLoopProbe.h"
#include "ObsFrontendStub.h"
#include "ObsLiveOutput.h"
#include "PrivateServer.h"
#include "SignalWaits.h"
#include "TestEnvironment.h"

#include <obs-nix-platform.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <dlfcn.h>
#include <X11/Xlib.h>

#include <memory>

namespace {

/// A stand-in ingest for the output's probe: answers the first half of the RTMP handshake (S0, S1,
/// S2) once C0 and C1 have arrived, or with bytes no RTMP server sends; closed, it refuses.
class HandshakeServer : public QObject {
    Q_OBJECT
public:
    HandshakeServer() { connect(&server_, &QTcpServer::newConnection, this, &HandshakeServer::HandleConnection); }
    /// Listens on loopback: a free port the first time, the same one again after Close.
    bool Listen()
    {
        if (!server_.listen(QHostAddress::LocalHost, port_))
            return false;
        port_ = server_.serverPort();
        return true;
    }
    quint16 Port() const { return port_; }
    void Close() { server_.close(); }
    void AnswerNotRtmp(bool yes) { not_rtmp_ = yes; }

signals:
    /// A connection to it (the output's probe) has ended.
    void ProbeEnded();

private:
    void HandleConnection()
    {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            auto got = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, got] {
                *got += socket->readAll();
                if (got->size() < 1 + IngestProbe::kHandshakeBytes)
                    return;
                got->clear();
                QByteArray answer(1 + 2 * IngestProbe::kHandshakeBytes, '\0');
                answer[0] = not_rtmp_ ? 'H' : IngestProbe::kRtmpVersion;
                socket->write(answer);
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                socket->deleteLater();
                emit ProbeEnded();
            });
        }
    }

    QTcpServer server_;
    quint16 port_ = 0;
    bool not_rtmp_ = false;
};

} // namespace

class TestObsLiveOutput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void stopWhileObsConnectsThenStartAgain_data();
    void stopWhileObsConnectsThenStartAgain();
    void unreachableIngestNeverReachesObs_data();
    void unreachableIngestNeverReachesObs();
    void dropLeftToObsOwnReconnect_data();
    void dropLeftToObsOwnReconnect();
    void streamerStopsInObs();

private:
    QString Url(const QString& key) const
    {
        return QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(ingest_->Port()).arg(key);
    }
    /// Starts a push with `key` and connects OBS's attempt; false when it did not get on air.
    bool GoLive(const QString& key);

    std::unique_ptr<VelmarTest::PrivateXServer> x_;
    void* display_ = nullptr;
    bool obs_started_ = false;
    std::unique_ptr<ObsFrontendStub> stub_;
    std::unique_ptr<HandshakeServer> ingest_;
    std::unique_ptr<ObsLiveOutput> output_;
    std::unique_ptr<QSignalSpy> connected_, reconnecting_, failed_, stopped_;
};

void TestObsLiveOutput::initTestCase()
{
    VelmarTest::UsePrivateEnvironment();
    // libobs wants a display for its hotkeys and its graphics (an output is made for OBS's video,
    // which needs them): Mesa's software OpenGL on a private Xvfb, a small picture.
    x_ = std::make_unique<VelmarTest::PrivateXServer>();
    QVERIFY2(x_->IsRunning(), qPrintable(x_->Error()));
    x_->ExportToEnvironment();
    display_ = XOpenDisplay(x_->Address().toLocal8Bit().constData());
    QVERIFY(display_);
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display_);
    // libobs unloads its graphics module at shutdown; kept mapped, whatever it still holds at exit
    // is reported with its names.
    for (const char* library : {"libobs-opengl.so", "libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
    const QString config = VelmarTest::PrivateDir() + QStringLiteral("/obs-config");
    QVERIFY(obs_startup("en-US", config.toUtf8().constData(), nullptr));
    obs_started_ = true;
    obs_video_info video{};
    video.graphics_module = "libobs-opengl";
    video.fps_num = 10;
    video.fps_den = 1;
    video.base_width = video.output_width = 64;
    video.base_height = video.output_height = 36;
    video.output_format = VIDEO_FORMAT_NV12;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_PARTIAL;
    video.scale_type = OBS_SCALE_BILINEAR;
    video.gpu_conversion = true;
    QCOMPARE(obs_reset_video(&video), OBS_VIDEO_SUCCESS);
    obs_audio_info audio{48000, SPEAKERS_STEREO};
    QVERIFY(obs_reset_audio(&audio));
}

void TestObsLiveOutput::cleanupTestCase()
{
    if (obs_started_)
        obs_shutdown();
    if (display_)
        XCloseDisplay(static_cast<Display*>(display_));
}

void TestObsLiveOutput::init()
{
    stub_ = std::make_unique<ObsFrontendStub>();
    ingest_ = std::make_unique<HandshakeServer>();
    QVERIFY(ingest_->Listen());
    output_ = std::make_unique<ObsLiveOutput>();
    output_->SetReconnect(1, 2);
    connected_ = std::make_unique<QSignalSpy>(output_.get(), &LiveOutput::Connected);
    reconnecting_ = std::make_unique<QSignalSpy>(output_.get(), &LiveOutput::Reconnecting);
    failed_ = std::make_unique<QSignalSpy>(output_.get(), &LiveOutput::Failed);
    stopped_ = std::make_unique<QSignalSpy>(output_.get(), &LiveOutput::Stopped);
}

void TestObsLiveOutput::cleanup()
{
    connected_.reset();
    reconnecting_.reset();
    failed_.reset();
    stopped_.reset();
    output_.reset();
    stub_.reset();
    ingest_.reset();
}

bool TestObsLiveOutput::GoLive(const QString& key)
{
    QSignalSpy attempts(stub_.get(), &ObsFrontendStub::AttemptMade);
    const int connected = connected_->count();
    output_->Start(Url(key));
    if (!attempts.wait())
        return false;
    stub_->Connect();
    return VelmarTest::WaitForCount(*connected_, connected + 1);
}

void TestObsLiveOutput::stopWhileObsConnectsThenStartAgain_data()
{
    QTest::addColumn<bool>("oldConnects");
    QTest::newRow("OBS's old attempt connects after all") << true;
    QTest::newRow("OBS's old attempt fails: its box is closed first") << false;
}

void TestObsLiveOutput::stopWhileObsConnectsThenStartAgain()
{
    QFETCH(bool, oldConnects);
    const VelmarTest::NestedLoopProbe nested;
    QSignalSpy attempts(stub_.get(), &ObsFrontendStub::AttemptMade);
    QSignalSpy probesEnded(ingest_.get(), &HandshakeServer::ProbeEnded);

    // 开播: OBS connects.
    output_->Start(Url(QStringLiteral("keyAAAAAAAA")));
    QVERIFY(attempts.wait());
    // 停播 while OBS still connects.
    output_->Stop();
    const int stoppedAtStop = stopped_->count();
    // 开播 again before OBS has reported anything.
    output_->Start(Url(QStringLiteral("keyBBBBBBBB")));
    // OBS's streaming is not started again while its first attempt still runs...
    QCOMPARE(stub_->StartedKeys(), QStringList{QStringLiteral("keyAAAAAAAA")});
    // ...and the old push ended with the 停播 itself: no Stopped inside the new push's start, where
    // it would be taken for the end of the new show.
    QCOMPARE(stoppedAtStop, 1);
    QCOMPARE(stopped_->count(), 1);
    QVERIFY(VelmarTest::WaitForCount(probesEnded, 2)); // the new push's ingest has answered...
    QCoreApplication::sendPostedEvents();              // ...and the output has its answer
    QCOMPARE(stub_->StartedKeys().size(), 1);

    // OBS reports the old attempt.
    if (oldConnects) {
        stub_->Connect();
    } else {
        stub_->Fail(OBS_OUTPUT_CONNECT_FAILED);
        QTRY_COMPARE(stub_->BoxesOpen(), 1); // OBS's box about it
        QCoreApplication::sendPostedEvents();
        // A stream started now would put the next box over it: the new push waits for the streamer.
        QCOMPARE(stub_->StartedKeys().size(), 1);
        stub_->CloseBoxes();
    }
    QVERIFY(VelmarTest::WaitForCount(attempts, 2));
    QCOMPARE(stub_->StartedKeys(), (QStringList{QStringLiteral("keyAAAAAAAA"), QStringLiteral("keyBBBBBBBB")}));
    stub_->Connect();
    QVERIFY(VelmarTest::WaitForCount(*connected_, 1));

    // On air, and it stays: nothing of the old push came after the new one began.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(stopped_->count(), 1);
    QCOMPARE(failed_->count(), 0);
    QVERIFY(stub_->StreamingActive());
    QCOMPARE(stub_->ServiceKey(), QStringLiteral("keyBBBBBBBB"));
    QCOMPARE(stub_->BoxesOpened(), oldConnects ? 0 : 1);
    QVERIFY(nested.Clean());
}

void TestObsLiveOutput::unreachableIngestNeverReachesObs_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("nothing listens") << false;
    QTest::newRow("something answers, not RTMP") << true;
}

void TestObsLiveOutput::unreachableIngestNeverReachesObs()
{
    QFETCH(bool, listening);
    if (listening)
        ingest_->AnswerNotRtmp(true);
    else
        ingest_->Close();
    // Whatever OBS tries fails, as rtmp_output's connection to that ingest would.
    QMetaObject::Connection network =
        connect(stub_.get(), &ObsFrontendStub::AttemptMade, this, [this] { stub_->Fail(OBS_OUTPUT_CONNECT_FAILED); });
    // As the session's back-off starts the push again and again, the streamer away.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        output_->Start(Url(QStringLiteral("key%1AAAAAAA").arg(attempt)));
        QVERIFY(VelmarTest::WaitForCount(*failed_, attempt));
        QCOMPARE(failed_->last().at(1).value<LiveOutput::Fault>(), LiveOutput::Fault::Unreachable);
    }
    QVERIFY2(stub_->BoxesOpen() <= 1, qPrintable(QStringLiteral("%1 boxes of OBS open").arg(stub_->BoxesOpen())));
    QCOMPARE(stub_->BoxesOpened(), 0);
    QCOMPARE(stub_->StartedKeys(), QStringList());
    QCOMPARE(stub_->ServiceKey(), QStringLiteral("own-key"));
    disconnect(network);

    // The ingest is back: the next start goes on air.
    ingest_->AnswerNotRtmp(false);
    if (!listening)
        QVERIFY(ingest_->Listen());
    QVERIFY(GoLive(QStringLiteral("keyBACKAAAA")));
    QCOMPARE(stub_->BoxesOpened(), 0);
    QCOMPARE(stopped_->count(), 0);
}

void TestObsLiveOutput::dropLeftToObsOwnReconnect_data()
{
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("failedTries");
    QTest::addColumn<QString>("end");
    QTest::newRow("back within OBS's tries") << 2 << 1 << "back";
    QTest::newRow("not back: OBS's stream ends, the session takes over") << 1 << 1 << "given up";
    QTest::newRow("停播 while OBS reconnects") << 2 << 0 << "stopped";
}

void TestObsLiveOutput::dropLeftToObsOwnReconnect()
{
    QFETCH(int, tries);
    QFETCH(int, failedTries);
    QFETCH(QString, end);
    output_->SetReconnect(1, tries);
    QVERIFY(GoLive(QStringLiteral("keyAAAAAAAA")));
    QSignalSpy attempts(stub_.get(), &ObsFrontendStub::AttemptMade);

    stub_->Drop();
    QVERIFY(VelmarTest::WaitForCount(*reconnecting_, 1));
    for (int i = 1; i <= failedTries; ++i) {
        QVERIFY(VelmarTest::WaitForCount(attempts, i));
        stub_->Fail(OBS_OUTPUT_CONNECT_FAILED);
    }
    if (end == QLatin1String("back")) {
        QVERIFY(VelmarTest::WaitForCount(attempts, failedTries + 1));
        stub_->Connect();
        QVERIFY(VelmarTest::WaitForCount(*connected_, 2));
        QVERIFY(stub_->StreamingActive());
        QCOMPARE(stub_->ServiceKey(), QStringLiteral("keyAAAAAAAA"));
    } else if (end == QLatin1String("given up")) {
        QVERIFY(VelmarTest::WaitForCount(*failed_, 1));
        QCOMPARE(failed_->first().at(1).value<LiveOutput::Fault>(), LiveOutput::Fault::Dropped);
        QTRY_VERIFY(!obs_output_active(stub_->Output()));
        QTRY_COMPARE(stub_->ServiceKey(), QStringLiteral("own-key"));
    } else {
        output_->Stop();
        QCOMPARE(stopped_->count(), 1);
        QTRY_VERIFY(!obs_output_active(stub_->Output()));
        QTRY_COMPARE(stub_->ServiceKey(), QStringLiteral("own-key"));
    }
    QCoreApplication::sendPostedEvents();
    QCOMPARE(reconnecting_->count(), 1);
    QCOMPARE(failed_->count(), end == QLatin1String("given up") ? 1 : 0);
    QCOMPARE(stopped_->count(), end == QLatin1String("stopped") ? 1 : 0);
    QCOMPARE(stub_->StartedKeys().size(), 1); // OBS reconnected by itself, never restarted
    QCOMPARE(stub_->BoxesOpened(), 0);
}

void TestObsLiveOutput::streamerStopsInObs()
{
    QVERIFY(GoLive(QStringLiteral("keyAAAAAAAA")));
    stub_->StopStreaming(); // OBS's own button
    QVERIFY(VelmarTest::WaitForCount(*stopped_, 1));
    QCOMPARE(failed_->count(), 0);
    QCOMPARE(stub_->BoxesOpened(), 0);
    QCOMPARE(stub_->ServiceKey(), QStringLiteral("own-key"));
}

QTEST_MAIN(TestObsLiveOutput)
#include "tst_obsliveoutput.moc"
