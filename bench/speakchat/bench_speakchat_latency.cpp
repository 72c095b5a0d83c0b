// Delay from a chat frame's arrival (the chat system dispatching it) to the start of its playback
// (the QSoundEffect reporting that it plays) while the reader's queue is idle: the next line is
// sent only after the previous one finished playing. The plug-in is loaded from bin/plugins/ as
// the host loads it, the chat comes from the simulated chat server on loopback, and the sound goes
// to a private PulseAudio null sink started for the run.
//
// Run: bin/bench/bench_speakchat_latency [sentences, default 100] [--json FILE]
#include "ChatRig.h"
#include "PluginHarness.h"
#include "PrivateServer.h"
#include "TestEnvironment.h"

#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "OBSApi.h"
#include "VelmarDanmuSystem.h"
#include "VelmarRegedits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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
    // Settings, log and the reader's WAV files in a private folder; bin/ as the working folder, as
    // under the host.
    VelmarTest::UsePrivateEnvironment();
    VelmarTest::EnterBinDir();
    {
        VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
        settings.setValue(QStringLiteral("speakchat/wav_folder"), VelmarTest::PrivateDir() + QStringLiteral("/speech"));
    }
    VelmarTest::PrivatePulseAudio pulse;
    if (!pulse.IsRunning()) {
        std::fprintf(stderr, "no private PulseAudio: %s\n", qPrintable(pulse.Error()));
        return 1;
    }
    pulse.ExportToEnvironment();
    QString error;
    VelmarTest::PluginHarness* plugin =
        VelmarTest::PluginHarness::Load(QStringLiteral("Speakchat"), QStringLiteral("Speakchat"), &error);
    auto monitorFn = plugin ? plugin->Export<QObject* (*)()>("SpeakchatMonitor") : nullptr;
    if (!monitorFn) {
        std::fprintf(stderr, "cannot load Speakchat: %s\n", plugin ? "no SpeakchatMonitor" : qPrintable(error));
        return 1;
    }

    VelmarTest::ChatRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "chat login failed\n");
        return 1;
    }
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);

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
    ImageSource* source = plugin->CreateSource(&data);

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
        rig.Server()->Broadcast(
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
    plugin->Unload();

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
