// Delay from a chat frame's arrival (the chat system dispatching it) to the start of its playback
// (the QSoundEffect reporting that it plays) while the reader's queue is idle: the next line is
// sent only after the previous one finished playing. The plug-in is loaded from bin/plugins/ as
// the host loads it, the chat comes from the simulated chat server on loopback, and the sound goes
// to a private PulseAudio null sink started for the run.
//
// Run: bin/bench/bench_speakchat_latency [sentences, default 100] [--json FILE]
#include "PrivateServer.h"

#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "HostLoadKey.h"
#include "LogManager.h"
#include "OBSApi.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"
#include "VelmarRegedits.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

/// Receives the reader's monitor signals (connected by name, as a host without the plug-in's
/// headers does).
class Probe : public QObject {
    Q_OBJECT
public:
    QElapsedTimer clock;
    qint64 arrivalNs = -1;
    qint64 playNs = -1;
    double reportedMs = -1;
    int finished = 0;
    int failed = 0;

public slots:
    void HandleStarted(const QString&, double latencyMs)
    {
        playNs = clock.nsecsElapsed();
        reportedMs = latencyMs;
    }
    void HandleFinished(const QString&) { ++finished; }
    void HandleFailed(const QString&) { ++failed; }
};

double Percentile(std::vector<double> values, int p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[std::min(values.size() - 1, values.size() * size_t(p) / 100)];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 100;
    QString jsonPath;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--json") && i + 1 < args.size())
            jsonPath = args[++i];
        else
            count = std::max(1, args[i].toInt());
    }
    QTemporaryDir scratch;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("config")));
    Singleton<LogManager>::Replace(new LogManager(scratch.filePath(QStringLiteral("log.txt"))));
    {
        VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
        settings.setValue(QStringLiteral("speakchat/wav_folder"), scratch.filePath(QStringLiteral("speech")));
    }
    VelmarTest::PrivatePulseAudio pulse;
    if (!pulse.IsRunning()) {
        std::fprintf(stderr, "no private PulseAudio: %s\n", qPrintable(pulse.Error()));
        return 1;
    }
    pulse.ExportToEnvironment();
    const QString binDir = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalPath();
    QDir::setCurrent(binDir);
    QLibrary library(binDir + QStringLiteral("/plugins/Speakchat.so"));
    auto loadEx = reinterpret_cast<bool (*)(int)>(library.resolve("LoadPluginEx"));
    auto monitorFn = reinterpret_cast<QObject* (*)()>(library.resolve("SpeakchatMonitor"));
    auto unload = reinterpret_cast<void (*)()>(library.resolve("UnloadPlugin"));
    if (!loadEx || !monitorFn || !unload || !loadEx(kVelmarHostLoadKey)) {
        std::fprintf(stderr, "cannot load Speakchat: %s\n", qPrintable(library.errorString()));
        return 1;
    }

    ChatSimServer server;
    if (!server.Listen())
        return 1;
    VelmarBaseDataCenter::danmu_servers_ = ChatSimServer::ServerList({&server});
    VelmarBaseDataCenter::uid_ = 501;
    VelmarBaseDataCenter::gid_ = 77;
    VelmarBaseDataCenter::danmu_time_stamp_ = 1700000000;
    VelmarBaseDataCenter::sid_ = QStringLiteral("bench-session");
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    chat->Start();
    if (!QTest::qWaitFor([&]() { return server.LastSession() && server.LastSession()->LoggedIn(); }, 10000)) {
        std::fprintf(stderr, "chat login failed\n");
        return 1;
    }

    Probe probe;
    probe.clock.start();
    // Connected before the source exists, so it runs before the reader's own slot.
    QObject::connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, &probe,
                     [&probe](Danmu_ChatMessage&) { probe.arrivalNs = probe.clock.nsecsElapsed(); });
    QObject* monitor = monitorFn();
    QObject::connect(monitor, SIGNAL(PlaybackStarted(QString, double)), &probe, SLOT(HandleStarted(QString, double)));
    QObject::connect(monitor, SIGNAL(PlaybackFinished(QString)), &probe, SLOT(HandleFinished(QString)));
    QObject::connect(monitor, SIGNAL(PlaybackFailed(QString)), &probe, SLOT(HandleFailed(QString)));

    XElement data(L"data");
    data.SetInt(L"read_sender_name", 1);
    ImageSource* source = API->GetImageSourceClass(L"Speakchat")->createProc(&data);

    const QStringList lines{QStringLiteral("主播好厉害"), QStringLiteral("这波操作666"),
                            QStringLiteral("晚上好呀"),   QStringLiteral("下一把玩什么"),
                            QStringLiteral("哈哈哈哈"),   QStringLiteral("来了来了"),
                            QStringLiteral("GG"),         QStringLiteral("支持一下主播"),
                            QStringLiteral("声音有点小"), QStringLiteral("好听")};
    std::vector<double> measured;
    std::vector<double> reported;
    for (int i = 0; i < count; ++i) {
        probe.arrivalNs = probe.playNs = -1;
        const int done = probe.finished + probe.failed;
        server.Broadcast(
            ChatSimMessages::ChatLine(2000 + i, QStringLiteral("观众%1").arg(i % 7), lines.at(i % lines.size())));
        if (!QTest::qWaitFor([&]() { return probe.finished + probe.failed > done; }, 20000)) {
            std::fprintf(stderr, "sentence %d did not finish\n", i);
            break;
        }
        if (probe.playNs >= 0 && probe.arrivalNs >= 0) {
            measured.push_back(double(probe.playNs - probe.arrivalNs) / 1e6);
            reported.push_back(probe.reportedMs);
        }
    }
    delete source;
    unload();
    chat->Stop();

    const double p50 = Percentile(measured, 50), p95 = Percentile(measured, 95), worst = Percentile(measured, 100);
    std::printf(
        "frame arrival -> playback start, idle queue: %zu of %d sentences played  p50 %.1f ms  p95 %.1f ms  "
        "max %.1f ms  (target p95 <= 200 ms; not played: %d)\n",
        measured.size(), count, p50, p95, worst, probe.failed);
    std::printf("the reader's own enqueue -> playback figure: p50 %.1f ms  p95 %.1f ms\n", Percentile(reported, 50),
                Percentile(reported, 95));
    if (!jsonPath.isEmpty()) {
        QFile file(jsonPath);
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(QJsonObject{{QStringLiteral("sentences"), count},
                                                 {QStringLiteral("played"), int(measured.size())},
                                                 {QStringLiteral("p50_ms"), p50},
                                                 {QStringLiteral("p95_ms"), p95},
                                                 {QStringLiteral("max_ms"), worst},
                                                 {QStringLiteral("reported_p50_ms"), Percentile(reported, 50)},
                                                 {QStringLiteral("reported_p95_ms"), Percentile(reported, 95)}})
                           .toJson());
    }
    return measured.size() == size_t(count) ? 0 : 1;
}

#include "bench_speakchat_latency.moc"
