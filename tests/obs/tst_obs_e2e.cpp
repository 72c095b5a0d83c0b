// End to end in OBS Studio: the real `obs` program on a private X server (Mesa's software OpenGL)
// and sound server, with a configuration written by obs/make-obs-config (the six overlays placed,
// the desktop sound in the mix) and the module velmar-obs from this build. The Velmar dock signs in
// to the simulated platform (in this process) from the platform file and goes live. The phone's
// wizard opens (as from the source's properties); the test picks Android as a streamer would
// (xdotool), reads the QR code off the screen and a stand-in phone (ffmpeg) pushes a picture with a
// 440 Hz tone to it. OBS streams to the simulator's ingest, whose decoded picture must show the scene
// with the overlays and whose sound must carry the phone's tone: the desktop sound is left out of
// OBS's mix, so the tone can only come through the phone source's own sound. The platform must have
// heard the stream's state and a stream report from OBS's counters. Then the ingest goes away for a
// while and comes back: OBS's failure boxes must not pile up meanwhile (one at most on the screen),
// and the show must be on air again afterwards. Then OBS is closed during the show, as from its
// window: the dock ends the show on the platform first, and OBS exits cleanly.
#include "PhonePush.h"
#include "PrivateServer.h"
#include "QrCodeReader.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>


#include "SimPlatform.h"

namespace {

/// How far a pixel may be from the backdrop's colour and still count as backdrop (YUV 4:2:0 and
/// the encoder move colours a little).
constexpr int kBackdropTolerance = 16;
/// The backdrop of make-obs-config: ABGR 0xFF483C18.
const QColor kBackdrop(0x18, 0x3c, 0x48);
/// How long the ingest is away during the show: longer than OBS's own reconnect lasts in a show
/// (ObsLiveOutput::kReconnectTries, about 26 s), so the session's back-off takes over too.
constexpr int kIngestDownMs = 40000;

bool IsBackdrop(QRgb pixel)
{
    return qAbs(qRed(pixel) - kBackdrop.red()) <= kBackdropTolerance
           && qAbs(qGreen(pixel) - kBackdrop.green()) <= kBackdropTolerance
           && qAbs(qBlue(pixel) - kBackdrop.blue()) <= kBackdropTolerance;
}

/// Share of the pixels of `box` (in 1280x720 canvas units, scaled to the picture) that are not backdrop.
double DrawnShare(const QImage& picture, const QRect& box)
{
    const double kx = picture.width() / 1280.0, ky = picture.height() / 720.0;
    const QRect r(int(box.x() * kx), int(box.y() * ky), int(box.width() * kx), int(box.height() * ky));
    int drawn = 0, all = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        for (int x = r.left(); x <= r.right(); x += 2) {
            ++all;
            drawn += IsBackdrop(picture.pixel(x, y)) ? 0 : 1;
        }
    }
    return all ? double(drawn) / all : 0;
}

/// Runs `xdotool args`; whether it succeeded, and what it printed (trimmed) into `output`.
bool Xdotool(const QStringList& args, QString* output = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    return true;
}

/// The visible windows with a name on the X screen (OBS's main window, its message boxes, the
/// phone's wizard; not menus or tooltips): id -> name.
QMap<QString, QString> NamedWindows()
{
    QMap<QString, QString> windows;
    QString ids;
    if (!Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(".")},
                 &ids))
        return windows;
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString name;
        Xdotool({QStringLiteral("getwindowname"), id}, &name);
        windows.insert(id, name);
    }
    return windows;
}

/// The QR code on the X screen, as a phone's camera would read it; empty when none is seen.
QString QrCodeOnScreen(const QString& shotFile)
{
    if (QProcess::execute(VelmarTest::Program(QStringLiteral("obs_grab_screen")), {shotFile}) != 0)
        return QString();
    return ReadQrCode(QImage(shotFile));
}

} // namespace

class TestObsEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VelmarTest::UsePrivateEnvironment(); }

    void streamsTheOverlaysToTheIngest();
};

void TestObsEndToEnd::streamsTheOverlaysToTheIngest()
{
    if (QStandardPaths::findExecutable(QStringLiteral("obs")).isEmpty())
        QSKIP("OBS Studio is not installed (Debian package obs-studio)");
    const QString module = VelmarTest::BinDir() + QStringLiteral("/obs/velmar-obs.so");
    QVERIFY2(QFile::exists(module), qPrintable(module + QStringLiteral(" is not built")));

    VelmarTest::PrivateXServer display(QStringLiteral("1600x900x24"));
    QVERIFY2(display.IsRunning(), qPrintable(display.Error()));
    VelmarTest::PrivatePulseAudio sound;
    QVERIFY2(sound.IsRunning(), qPrintable(sound.Error()));
    display.ExportToEnvironment();
    sound.ExportToEnvironment();

    SimPlatform platform(/*https*/ true, /*chat servers*/ 1);
    QVERIFY(platform.Start());

    // The platform file OBS's dock reads, as velmar_sim writes it: owner-only, with the throw-away
    // account's password.
    const QDir run(VelmarTest::PrivateDir());
    const QString caFile = run.filePath(QStringLiteral("sim-ca.pem"));
    {
        QFile ca(caFile);
        QVERIFY(ca.open(QIODevice::WriteOnly));
        ca.write(QByteArray::fromStdString(platform.Api().caPem()));
    }
    const SimRoom room = platform.Room();
    const QString platformFile = run.filePath(QStringLiteral("platform.json"));
    {
        QFile file(platformFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        file.write(QJsonDocument(QJsonObject{
                                     {QStringLiteral("http_base_url"), platform.Api().ApiBase()},
                                     {QStringLiteral("base_url"), platform.Api().SiteBase()},
                                     {QStringLiteral("download_base_url"), platform.Api().DownloadBase()},
                                     {QStringLiteral("beta_api_base_url"), platform.Api().BetaApiBase()},
                                     {QStringLiteral("statis_url"), platform.Api().StatisUrl()},
                                     {QStringLiteral("chat_servers"), room.serversText},
                                     {QStringLiteral("ca_file"), caFile},
                                     {QStringLiteral("account"), room.account},
                                     {QStringLiteral("password"), room.password},
                                     {QStringLiteral("captcha_host"), platform.Captcha().Host()},
                                 })
                       .toJson());
    }

    // OBS's private configuration: a small output and the fastest preset keep two shared cores
    // able to encode in real time under the sanitizer.
    const QString config = run.filePath(QStringLiteral("config"));
    QProcess make;
    make.start(QStringLiteral("bash"),
               {VelmarTest::SourceDir() + QStringLiteral("/obs/make-obs-config"), QStringLiteral("--config"), config,
                QStringLiteral("--output"), QStringLiteral("640x360"), QStringLiteral("--preset"),
                QStringLiteral("ultrafast"), QStringLiteral("--kbps"), QStringLiteral("1500"),
                QStringLiteral("--no-desktop-audio"), QStringLiteral("--no-confirm-exit")});
    QVERIFY(make.waitForFinished(30000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());

    // The phone receiver of the phone source listens on loopback, on a free port: the real phone's
    // port (1935 on the computer's network) may be taken by a test beside this one.
    {
        QDir().mkpath(config + QStringLiteral("/Velmar"));
        QFile pelicast(config + QStringLiteral("/Velmar/Pelicast.conf"));
        QVERIFY(pelicast.open(QIODevice::WriteOnly));
        pelicast.write("[General]\nServerAddress=127.0.0.1\nServerPort=0\n");
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("OBS_PLUGINS_PATH"), VelmarTest::BinDir() + QStringLiteral("/obs"));
    env.insert(QStringLiteral("OBS_PLUGINS_DATA_PATH"), VelmarTest::BinDir() + QStringLiteral("/obs-data"));
    env.insert(QStringLiteral("VELMAR_PLATFORM_FILE"), platformFile);
    env.insert(QStringLiteral("VELMAR_OBS_AUTOLOGIN"), QStringLiteral("1"));
    env.insert(QStringLiteral("VELMAR_OBS_GO_LIVE"), QStringLiteral("1"));
    env.insert(QStringLiteral("VELMAR_OBS_OPEN_SETTINGS"), QStringLiteral("Phonecast"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // The dock's and the output's state lines this test reads are information, off unless asked for.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmar.host.info=true"));
    // OBS fetches its list of streaming services from the internet at start: a test talks to
    // loopback only, so that goes to a closed loopback port (the simulator is reached directly).
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.insert(QString::fromLatin1(name), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("no_proxy"), QStringLiteral("localhost,127.0.0.1,::1,127.0.0.0/8"));
    env.insert(QStringLiteral("NO_PROXY"), QStringLiteral("localhost,127.0.0.1,::1,127.0.0.0/8"));
#ifdef VELMAR_E2E_SANITIZER_PRELOAD
    // The module of a sanitized build needs the sanitizers' runtime first in the uninstrumented
    // program; OBS's own leaks at exit are not ours.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMAR_E2E_SANITIZER_PRELOAD));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               QStringLiteral("detect_leaks=0:halt_on_error=1:alloc_dealloc_mismatch=0:detect_odr_violation=0"));
#endif
    QProcess obs;
    obs.setProcessEnvironment(env);
    obs.setProcessChannelMode(QProcess::MergedChannels);
    const QString obsLog = run.filePath(QStringLiteral("obs.log"));
    obs.setStandardOutputFile(obsLog);
    obs.start(QStringLiteral("obs"), {QStringLiteral("--multi"), QStringLiteral("--profile"), QStringLiteral("Velmar"),
                                      QStringLiteral("--collection"), QStringLiteral("Velmar"),
                                      QStringLiteral("--scene"), QStringLiteral("Velmar")});
    QVERIFY(obs.waitForStarted(10000));
    const auto endObs = qScopeGuard([&obs]() {
        if (obs.state() != QProcess::NotRunning) {
            // Still running at the end: where every thread of it stands, when gdb is at hand.
            const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
            if (!gdb.isEmpty()) {
                QProcess stacks;
                stacks.setProcessChannelMode(QProcess::MergedChannels);
                stacks.start(gdb, {QStringLiteral("-p"), QString::number(obs.processId()), QStringLiteral("-batch"),
                                   QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
                if (stacks.waitForFinished(60000))
                    qWarning().noquote() << "OBS's threads:\n" << QString::fromLocal8Bit(stacks.readAll()).right(30000);
            }
            obs.kill();
            obs.waitForFinished(10000);
        }
    });
    auto logText = [&obsLog]() {
        QFile f(obsLog);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The module's lines always (a few), the end of OBS's log when something failed.
    const auto showLog = qScopeGuard([&logText]() {
        const QString log = logText();
        QStringList ours;
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("velmar"), Qt::CaseInsensitive) || line.contains(QLatin1String("rtmp-services")))
                ours << line;
        }
        qInfo().noquote() << "The module's lines in OBS's log:\n" << ours.join(QLatin1Char('\n'));
        if (QTest::currentTestFailed())
            qWarning().noquote() << "The end of OBS's log:\n" << log.right(6000);
    });

    // The phone's wizard ("手机直播", 400 x 476 under a 40 px title bar): Android, then "下一步".
    QString wizard;
    const auto findWizard = [&wizard]() {
        return Xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^手机直播$")}, &wizard)
            && !wizard.isEmpty();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(findWizard() || obs.state() != QProcess::Running, "the phone's wizard did not open",
                              90000);
    QVERIFY2(obs.state() == QProcess::Running, "OBS ended early");
    wizard = wizard.section(QLatin1Char('\n'), 0, 0);
    const auto click = [&wizard](int x, int y) {
        return Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), wizard, QString::number(x),
                        QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    };
    const QString shot = run.filePath(QStringLiteral("screen.png"));
    QString phoneUrl;
    for (int tries = 0; tries < 60 && phoneUrl.isEmpty(); ++tries) {
        if (tries % 10 == 0) {
            // On top (no window manager stacks it: OBS's main window may be mapped after it), then
            // Android and 下一步, again every 5 s while no code shows: a click that came while the
            // wizard was still being drawn is lost.
            Xdotool({QStringLiteral("windowraise"), wizard});
            QVERIFY(click(115, 185)); // Android
            QVERIFY(click(200, 358)); // 下一步
        }
        phoneUrl = QrCodeOnScreen(shot);
        if (phoneUrl.isEmpty())
            QTest::qWait(500);
    }
    if (!phoneUrl.startsWith(QLatin1String("rtmp://127.0.0.1:"))) {
        // The screen as last read, beside the test's other output: what stood in the way.
        const QString kept = QDir::current().filePath(QStringLiteral("obs-e2e-no-qr.png"));
        QFile::remove(kept);
        QFile::copy(shot, kept);
        QFAIL(qPrintable(QStringLiteral("no QR code of the receiver on the screen (the screen: %1)").arg(kept)));
    }

    // The stand-in phone: a moving picture and the tone, for longer than the show.
    QProcess phone;
    phone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    phone.start(PhonePush::Program(),
                PhonePush::Arguments(QStringLiteral("testsrc2=size=288x512:rate=30"), phoneUrl, 180));
    QVERIFY(phone.waitForStarted(10000));
    const auto endPhone = qScopeGuard([&phone]() {
        phone.kill();
        phone.waitForFinished(5000);
    });

    // Signed in, live, and a second of the stream decoded, within two minutes.
    QTRY_VERIFY2_WITH_TIMEOUT(platform.Ingest().Figures().decodedFrames >= 30 || obs.state() != QProcess::Running,
                              "no stream reached the ingest", 120000);
    QVERIFY2(obs.state() == QProcess::Running, "OBS ended early");

    // The sound: the phone's tone, loud enough, once a full second of it has arrived.
    // A starved machine may leave gaps in the phone's sound: a second with the tone at a fair level
    // is waited for (bounded).
    QTRY_VERIFY2_WITH_TIMEOUT(qAbs(platform.Ingest().Figures().audioHz - 440.0) < 10.0
                                  && platform.Ingest().Figures().audioDbfs > -40.0,
                              qPrintable(QStringLiteral("the ingest hears no 440 Hz (last second: %1 Hz, %2 dBFS)")
                                             .arg(platform.Ingest().Figures().audioHz)
                                             .arg(platform.Ingest().Figures().audioDbfs)),
                              45000);

    // The picture: the backdrop where nothing stands, the vote and the phone's overlay where they
    // were placed (boxes of make-obs-config).
    // Each source hands OBS its first picture once it has drawn it, so the stream may begin with
    // some overlays still missing: wait (bounded) for a picture that shows them all.
    QImage picture;
    const auto showsTheOverlays = [&picture, &platform] {
        picture = platform.Ingest().LastPicture();
        // The phone's picture (portrait) is narrower than its box and centred in it.
        return picture.size() == QSize(640, 360) && DrawnShare(picture, QRect(880, 160, 368, 400)) > 0.2
            && DrawnShare(picture, QRect(560, 160, 160, 400)) > 0.8;
    };
    const bool shown = QTest::qWaitFor(showsTheOverlays, 30000);
    picture.save(QDir::current().filePath(QStringLiteral("obs-e2e-ingest.png"))); // kept beside the test for a look
    QCOMPARE(picture.size(), QSize(640, 360));
    QVERIFY2(DrawnShare(picture, QRect(560, 20, 200, 80)) < 0.02, "the backdrop is not where nothing stands");
    QVERIFY2(DrawnShare(picture, QRect(880, 160, 368, 400)) > 0.2, "no vote overlay in the stream");
    QVERIFY2(DrawnShare(picture, QRect(560, 160, 160, 400)) > 0.8, "no phone overlay in the stream");
    QVERIFY(shown);

    // What the platform heard: the stream state, and a report of OBS's counters within its 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(!platform.PublisherStates().isEmpty(), 10000);
    const QJsonObject state = platform.PublisherStates().first().json.value(QStringLiteral("data")).toObject();
    QCOMPARE(state.value(QStringLiteral("state")).toInt(-1), 1);
    QCOMPARE(state.value(QStringLiteral("roomId")).toInt(-1), room.roomId);
    QTRY_VERIFY_WITH_TIMEOUT(!platform.PublisherReports().isEmpty(), 25000);
    const QJsonObject report = platform.PublisherReports().last().json;
    QVERIFY(report.value(QStringLiteral("frame")).toInt() > 0);
    QCOMPARE(report.value(QStringLiteral("rpWid")).toInt(), 640);
    QCOMPARE(report.value(QStringLiteral("rpHei")).toInt(), 360);

    // A picture of OBS as it streamed, beside the test's other output.
    QProcess::execute(VelmarTest::Program(QStringLiteral("obs_grab_screen")),
                      {QDir::current().filePath(QStringLiteral("obs-e2e-screen.png"))});

    // The ingest goes away for a while, as a crashed server or a broken network would, and comes
    // back. Meanwhile OBS's own reconnect and then the session's back-off try again and again, and
    // OBS's modal boxes must not pile up: at most one on the screen at any moment (each box is a
    // window of its own, named with its title). Once the ingest is back, the show is on air again.
    const QMap<QString, QString> windowsBefore = NamedWindows();
    const IngestFiguresSnapshot beforeOutage = platform.Ingest().Figures();
    QSignalSpy cameBack(&platform.Ingest(), &SimIngest::CameBack);
    platform.Ingest().Crash(kIngestDownMs);
    int mostBoxes = 0;
    QStringList boxesSeen;
    const auto countBoxes = [&]() {
        int boxes = 0;
        const QMap<QString, QString> windows = NamedWindows();
        for (auto it = windows.begin(); it != windows.end(); ++it) {
            if (windowsBefore.contains(it.key()))
                continue;
            ++boxes;
            if (!boxesSeen.contains(it.value()))
                boxesSeen << it.value();
        }
        mostBoxes = qMax(mostBoxes, boxes);
    };
    const auto backOnAir = [&]() {
        const IngestFiguresSnapshot now = platform.Ingest().Figures();
        return cameBack.count() > 0 && now.pushes > beforeOutage.pushes && now.pushing
            && now.decodedFrames >= beforeOutage.decodedFrames + 30;
    };
    // Looked at every half second, from the crash until the show is on air again (bounded).
    QElapsedTimer outage;
    outage.start();
    while (!backOnAir() && outage.elapsed() < kIngestDownMs + 90000 && obs.state() == QProcess::Running) {
        countBoxes();
        QTest::qWait(500);
    }
    countBoxes();
    QVERIFY2(obs.state() == QProcess::Running, "OBS ended while the ingest was away");
    QVERIFY2(mostBoxes <= 1, qPrintable(QStringLiteral("%1 of OBS's boxes on the screen at once: %2")
                                            .arg(mostBoxes)
                                            .arg(boxesSeen.join(QStringLiteral(", ")))));
    QVERIFY2(cameBack.count() > 0, "the ingest did not come back");
    QVERIFY2(backOnAir(), "the show did not go on air again once the ingest was back");
    // OBS reconnected by itself first, and the dock showed the show reconnecting.
    const QString outageLog = logText();
    QVERIFY2(outageLog.contains(QLatin1String("Reconnecting in")), "OBS did not reconnect by itself");
    QVERIFY(outageLog.contains(QLatin1String("ObsLiveOutput::HandleReconnect")));
    QVERIFY(outageLog.contains(QLatin1String("VelmarDockPanel live state Reconnecting")));

    // OBS is closed during the show, as from its window's close button (WM_DELETE_WINDOW, handled in
    // its event loop). Not SIGINT: OBS 29 closes its window from inside its SIGINT handler, and a
    // signal that landed while the GUI thread was painting or talking to the X server crashed or
    // deadlocked OBS (gdb's stacks and ASan showed both, in about one run of five).
    phone.kill();
    phone.waitForFinished(5000);
    // OBS may hold a close back for a while (the dock's guard does while a platform call is under
    // way and while the show ends, OBS itself inside a sub-loop of its own): until OBS has taken it,
    // the close is asked for again every 5 s, for a minute at most, and the windows are shown if OBS
    // is still there.
    const auto askToClose = []() {
        // The phone's wizard first, when it is still open (it closes by itself once the phone is
        // connected, unless a click left it on another page): a modal window keeps the main one
        // from closing.
        QString wizards;
        if (Xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^手机直播$")}, &wizards)
            && !wizards.isEmpty())
            QProcess::execute(VelmarTest::Program(QStringLiteral("obs_close_window")),
                              wizards.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
        QString windows;
        return Xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^OBS ")}, &windows)
            && !windows.isEmpty()
            && QProcess::execute(VelmarTest::Program(QStringLiteral("obs_close_window")),
                                 windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                   == 0;
    };
    QVERIFY2(askToClose(), "OBS's main window is not found");
    const auto ended = [&obs]() { return obs.state() == QProcess::NotRunning; };
    for (int asked = 1; asked < 12 && !QTest::qWaitFor(ended, 5000); ++asked) {
        // Once OBS has taken the close (the show ending first, then "Shutting down" in its log) it
        // is not asked again.
        const QString log = logText();
        if (!log.contains(QLatin1String("ObsCloseGuard: the show ends before OBS closes"))
            && !log.contains(QLatin1String("==== Shutting down")))
            askToClose();
    }
    if (!QTest::qWaitFor(ended, 5000)) {
        QString shown;
        Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("."),
                 QStringLiteral("getwindowname"), QStringLiteral("%@")},
                &shown);
        QFAIL(qPrintable(QStringLiteral("OBS did not close within a minute; its windows:\n") + shown));
    }
    QCOMPARE(obs.exitStatus(), QProcess::NormalExit);
    QCOMPARE(obs.exitCode(), 0);

    // The dock ended the show before OBS closed (OBS's own exit comes too late for a platform call):
    // the push ended, and the platform heard state 0 and StopLive.
    const QString log = logText();
    const int held = log.indexOf(QLatin1String("ObsCloseGuard: the show ends before OBS closes"));
    QVERIFY2(held >= 0 && held < log.indexOf(QLatin1String("==== Shutting down")),
             "OBS closed without ending the show first");
    QTRY_VERIFY_WITH_TIMEOUT(!platform.PublisherStates().isEmpty()
                                 && platform.PublisherStates()
                                            .last()
                                            .json.value(QStringLiteral("data"))
                                            .toObject()
                                            .value(QStringLiteral("state"))
                                            .toInt(-1)
                                        == 0,
                             15000);
    QTRY_VERIFY_WITH_TIMEOUT(!platform.Ingest().Figures().pushing, 15000);
    const auto stopLiveArrived = [&platform]() {
        for (const SimApiServer::LiveCall& call : platform.Api().liveCalls()) {
            if (call.endpoint == "stoplive")
                return true;
        }
        return false;
    };
    QVERIFY2(stopLiveArrived(), "no StopLive reached the platform");
    // The dock's session was idle (its last state line; the first one, at start, is Idle too).
    const int stopping = log.indexOf(QLatin1String("VelmarDockPanel live state Stopping"), held);
    const int last = log.lastIndexOf(QLatin1String("VelmarDockPanel live state "));
    QVERIFY2(stopping >= 0 && last > stopping && log.mid(last + 27, 4) == QLatin1String("Idle"),
             "the dock's show did not end");

    // The stream key is a secret: OBS's log (the module's lines included) never shows one.
    static const QRegularExpression key(QStringLiteral("/live/[0-9a-fA-F]{32}"));
    QVERIFY2(!key.match(logText()).hasMatch(), "a stream key in OBS's log");

    platform.Stop();
}

QTEST_MAIN(TestObsEndToEnd)
#include "tst_obs_e2e.moc"
