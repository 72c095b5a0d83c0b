// Measures what the gift-thanks source costs per 1920 x 1080 frame, loaded from bin/plugins/ as the
// host loads it, with three thank-you lines on screen:
//   steady - nothing arrives: Tick + Render only; text rasterisations are counted (there should be none);
//   burst  - 100 gifts per second through the chat path (simulated chat server on loopback -> chat
//            client -> the source's gift slot, which rebuilds and rasterises the text), frames paced
//            at 30 fps. A frame's cost is its Tick + Render plus the time the gift slot took for the
//            gifts that arrived since the previous frame.
//
// Run from anywhere: bin/bench/bench_thankery [seconds per phase, default 5]
#include "ChatRig.h"
#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "OBSApi.h"
#include "PluginHarness.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

/// CPU time of the calling thread in ms: on a shared machine wall time also counts the moments the
/// thread was not running at all.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Phase {
    const char* name;
    std::vector<double> frameMs;   ///< Tick + Render + gift handling of the frame
    std::vector<double> renderMs;  ///< Tick + Render alone
    std::vector<double> frameCpuMs; ///< the same frame cost in thread CPU time
    quint64 rasterisations = 0;
    int quietFramesWithRaster = 0; ///< frames without a gift that still rasterised text
    int gifts = 0;
};

double Percentile(std::vector<double> values, int pct)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * size_t(pct) / 100)];
}

double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

void Report(const Phase& p)
{
    std::printf("%-6s frames %5zu  frame cost wall mean %.3f ms  p50 %.3f  p99 %.3f  max %.3f | CPU mean %.3f  p99 %.3f"
                "  max %.3f | Tick+Render mean %.3f p99 %.3f | gifts %d, rasterisations %llu, in frames without a gift %d\n",
        p.name, p.frameMs.size(), Mean(p.frameMs), Percentile(p.frameMs, 50), Percentile(p.frameMs, 99),
        Percentile(p.frameMs, 100), Mean(p.frameCpuMs), Percentile(p.frameCpuMs, 99), Percentile(p.frameCpuMs, 100),
        Mean(p.renderMs), Percentile(p.renderMs, 99), p.gifts, (unsigned long long)p.rasterisations,
        p.quietFramesWithRaster);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double phaseSeconds = argc > 1 ? std::max(1.0, QString::fromLocal8Bit(argv[1]).toDouble()) : 5.0;
    // bin/ as the working folder, as under the host; $VELMAR_BIN_DIR or this build's own.
    VelmarTest::EnterBinDir();
    VelmarTest::UsePrivateEnvironment(); // the chat client logs and reads its settings in a folder of its own

    // The room and its gift list, as a login would have filled them.
    VelmarBaseDataCenter::room_id_ = 520;
    const QStringList giftNames = {QStringLiteral("鲜花"), QStringLiteral("棒棒糖"), QStringLiteral("火箭")};
    for (int id = 1; id <= 3; ++id) {
        s_gift_info gift;
        gift.id = id;
        gift.name = giftNames.at(id - 1);
        VelmarBaseDataCenter::room_gift_map_.insert(id, gift);
    }

    VelmarTest::ChatRig rig; // started once the source listens
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);

    // Gift handling timing: this slot runs before the source's (connected first), the one connected
    // after the source was made runs after it; the difference is the source's gift handling.
    int giftsSeen = 0;
    QElapsedTimer slotClock;
    double slotCpuStart = 0;
    double giftHandlingMs = 0;
    double giftHandlingCpuMs = 0;
    QObject::connect(chat, &VelmarDanmuSystem::ReceiveGiftMessage, [&](Danmu_GiftMessage&) {
        ++giftsSeen;
        slotCpuStart = ThreadCpuMs();
        slotClock.start();
    });

    QString error;
    if (!VelmarTest::PluginHarness::Load(QStringLiteral("Thankery"), QStringLiteral("ThankeryPlugin"), &error)) {
        std::fprintf(stderr, "cannot load Thankery: %s\n", qPrintable(error));
        return 1;
    }
    GraphicsSystem graphics(1920, 1080);
    GS = &graphics;
    XElement root(L"scene");
    Scene scene(&root);
    API->SetScene(&scene);
    SceneItem* item = scene.AddSource(L"ThankeryPlugin", L"thanks", false);
    XElement* data = item->GetElement()->GetElement(L"data");
    data->SetFloat(L"thankery_baseSizeCX", 700.0f);
    data->SetFloat(L"thankery_baseSizeCY", 180.0f);
    data->SetInt(L"thankery_showtime", 60000); // lines stay active through both phases
    item->GetSource()->UpdateSettings();
    item->SetPos(Vect2(60, 820));
    item->SetSize(Vect2(700, 180));
    ImageSource* source = item->GetSource();
    QObject::connect(chat, &VelmarDanmuSystem::ReceiveGiftMessage,
        [&](Danmu_GiftMessage&) {
            giftHandlingMs += double(slotClock.nsecsElapsed()) / 1e6;
            giftHandlingCpuMs += ThreadCpuMs() - slotCpuStart;
        });

    if (!rig.Start()) {
        std::fprintf(stderr, "chat login failed\n");
        return 1;
    }

    int sender = 0;
    auto sendGift = [&]() {
        ++sender;
        rig.Server()->Broadcast(
            ChatSimMessages::Gift(520, QStringLiteral("观众%1号").arg(sender), 1 + sender % 3, 0, 1 + sender % 9));
    };
    // Three lines on screen before measuring.
    for (int i = 0; i < 3; ++i)
        sendGift();
    (void)QTest::qWaitFor([&] { return giftsSeen >= 3; }, 10000);

    auto runPhase = [&](Phase& phase, int giftsPerSecond) {
        const int fps = 30;
        const qint64 periodNs = 1000000000LL / fps;
        const int frames = int(phaseSeconds * fps);
        QElapsedTimer clock;
        clock.start();
        double owed = 0;
        for (int frame = 0; frame < frames; ++frame) {
            owed += double(giftsPerSecond) / fps;
            const int sending = int(owed);
            owed -= sending;
            for (int i = 0; i < sending; ++i)
                sendGift();
            phase.gifts += sending;
            const int seenBefore = giftsSeen;
            const double handlingBefore = giftHandlingMs;
            const double handlingCpuBefore = giftHandlingCpuMs;
            const quint64 rasterBefore = OBSTextRasterCount();
            while (clock.nsecsElapsed() < (frame + 1) * periodNs) {
                const qint64 leftMs = ((frame + 1) * periodNs - clock.nsecsElapsed()) / 1000000;
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(std::max<qint64>(1, leftMs)));
            }
            graphics.BeginFrame(0xFF000000);
            const double cpuBefore = ThreadCpuMs();
            QElapsedTimer t;
            t.start();
            source->Preprocess();
            source->Tick(1.0f / fps);
            source->Render(item->GetPos(), item->GetSize());
            const double renderMs = double(t.nsecsElapsed()) / 1e6;
            const double renderCpuMs = ThreadCpuMs() - cpuBefore;
            graphics.EndFrame();
            const quint64 rasters = OBSTextRasterCount() - rasterBefore;
            phase.rasterisations += rasters;
            if (giftsSeen == seenBefore && rasters > 0)
                ++phase.quietFramesWithRaster;
            phase.renderMs.push_back(renderMs);
            phase.frameMs.push_back(renderMs + (giftHandlingMs - handlingBefore));
            phase.frameCpuMs.push_back(renderCpuMs + (giftHandlingCpuMs - handlingCpuBefore));
        }
    };

    Phase steady{"steady"};
    runPhase(steady, 0);
    Phase burst{"burst"};
    runPhase(burst, 100);
    // Let the last gifts arrive before the report.
    (void)QTest::qWaitFor([&] { return giftsSeen >= 3 + burst.gifts; }, 5000);

    std::printf("bench_thankery: 1920x1080 canvas, thanks item 700x180 (3 lines), %.0f s per phase, 30 fps pacing\n",
        phaseSeconds);
    Report(steady);
    Report(burst);
    std::printf("gifts delivered %d of %d\n", giftsSeen - 3, burst.gifts);

    scene.RemoveSceneItem(item);
    API->SetScene(nullptr);
    GS = nullptr;
    return 0;
}
