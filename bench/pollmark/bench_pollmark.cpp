// Measures the time the vote source adds to a 1920 x 1080 frame (its Tick + Render), loaded from
// bin/plugins/ as the host loads it:
//   idle       - no vote running, nothing changes;
//   steady     - a vote running, no chat (only the countdown second changes, once a second);
//   votes      - 200 votes per second arriving through the chat path (simulated chat server on
//                loopback -> chat client -> vote handle -> overlay), frames paced at 30 fps.
// Also counts text rasterisations, per phase and in frames where nothing changed.
//
// Run from anywhere: bin/bench/bench_pollmark [seconds per phase, default 5]
#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "OBSApi.h"
#include "PollmarkTestSupport.h"
#include "VelmarDanmuSystem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Phase {
    const char* name;
    std::vector<double> frameMs;
    quint64 rasterisations = 0;
    int framesWithRaster = 0;
    int quietFramesWithRaster = 0; ///< frames without a vote whose rasterisation was not the countdown
    int secondChanges = 0;         ///< frames whose Tick re-rasterised the seconds text
    double chatMs = 0;             ///< time spent delivering chat (client + vote counting + row updates)
    int votes = 0;
};

void Report(const Phase& p)
{
    std::vector<double> sorted = p.frameMs;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted)
        sum += v;
    const double mean = sorted.empty() ? 0 : sum / double(sorted.size());
    const double p50 = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    const double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    const double max = sorted.empty() ? 0 : sorted.back();
    std::printf("%-7s frames %5zu  Tick+Render mean %.3f ms  p50 %.3f  p99 %.3f  max %.3f  | rasterisations %llu "
                "in %d frames (%d countdown), %d in quiet frames | votes %d, vote counting in the chat path %.3f ms per frame\n",
        p.name, sorted.size(), mean, p50, p99, max, (unsigned long long)p.rasterisations, p.framesWithRaster,
        p.secondChanges, p.quietFramesWithRaster, p.votes, sorted.empty() ? 0.0 : p.chatMs / double(sorted.size()));
}

} // namespace

int main(int argc, char** argv)
{
    // QT_QPA_PLATFORM: offscreen unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double phaseSeconds = argc > 1 ? std::max(1.0, QString::fromLocal8Bit(argv[1]).toDouble()) : 5.0;
    // Settings and log in a private folder; the plug-in is loaded from this build's bin/plugins/
    // with bin/ as the working folder, as under the host (the test rig of the vote plug-in).
    PollmarkTest::InitEnvironment();
    QString error;
    PollmarkTest::Plugin* plugin = PollmarkTest::LoadPollmark(&error);
    if (!plugin) {
        std::fprintf(stderr, "cannot load Pollmark: %s\n", qPrintable(error));
        return 1;
    }
    GraphicsSystem graphics(1920, 1080);
    GS = &graphics;
    XElement root(L"scene");
    Scene scene(&root);
    API->SetScene(&scene);
    SceneItem* item = scene.AddSource(L"Pollmark", L"vote", false);
    item->SetPos(Vect2(100, 80));
    item->SetSize(Vect2(696, 920));
    ImageSource* source = item->GetSource();

    PollmarkTest::ChatRig chatRig;
    if (!chatRig.Start()) {
        std::fprintf(stderr, "chat login failed\n");
        return 1;
    }
    ChatSimServer& server = *chatRig.Server();
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);

    // Chat delivery timing: the first slot runs before the vote handle's (connected when a vote
    // starts), the second after it, so their difference is the vote's own counting and row updates.
    int chatLineCount = 0;
    QElapsedTimer chatSlotClock;
    double voteHandlingMs = 0;
    QObject::connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, [&](Danmu_ChatMessage&) {
        ++chatLineCount;
        chatSlotClock.start();
    });

    auto startVote = [&]() {
        PollmarkTest::AnswerDialog([](QDialog* dialog) {
            PollmarkTest::FillAndConfirm(dialog, QStringLiteral("这一局玩什么英雄？"),
                {QStringLiteral("无极剑圣"), QStringLiteral("疾风剑豪"), QStringLiteral("托儿索")});
        });
        const bool started = scene.ConfigureItem(item);
        QObject::connect(chat, &VelmarDanmuSystem::ReceiveChatMessage,
            [&](Danmu_ChatMessage&) { voteHandlingMs += double(chatSlotClock.nsecsElapsed()) / 1e6; });
        return started;
    };

    int voter = 0;
    auto runPhase = [&](Phase& phase, int votesPerSecond) {
        const int fps = 30;
        const qint64 periodNs = 1000000000LL / fps;
        const int frames = int(phaseSeconds * fps);
        QElapsedTimer clock;
        clock.start();
        double owed = 0;
        for (int frame = 0; frame < frames; ++frame) {
            // Votes of this frame go out from the server; delivering them is the chat path.
            owed += double(votesPerSecond) / fps;
            const int sending = int(owed);
            owed -= sending;
            const int received = chatLineCount;
            const double handlingBefore = voteHandlingMs;
            for (int i = 0; i < sending; ++i) {
                ++voter;
                server.Broadcast(ChatSimMessages::ChatLine(10000 + voter, QStringLiteral("观众%1").arg(voter),
                    QString::number(1 + (voter * 7) % 3)));
            }
            phase.votes += sending;
            // Wait for the next frame time, handling events (chat frames, the vote's timer) meanwhile.
            const quint64 rasterBeforeEvents = OBSTextRasterCount();
            while (clock.nsecsElapsed() < (frame + 1) * periodNs) {
                const qint64 leftMs = ((frame + 1) * periodNs - clock.nsecsElapsed()) / 1000000;
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(std::max<qint64>(1, leftMs)));
            }
            const bool votesArrived = chatLineCount > received;
            phase.chatMs += voteHandlingMs - handlingBefore;
            const quint64 rasterAfterEvents = OBSTextRasterCount();

            graphics.BeginFrame(0xFF000000);
            QElapsedTimer t;
            t.start();
            source->Tick(1.0f / fps);
            source->Render(item->GetPos(), item->GetSize());
            phase.frameMs.push_back(double(t.nsecsElapsed()) / 1e6);
            graphics.EndFrame();

            const quint64 inTick = OBSTextRasterCount() - rasterAfterEvents;
            const quint64 inEvents = rasterAfterEvents - rasterBeforeEvents;
            phase.rasterisations += inTick + inEvents;
            if (inTick + inEvents > 0)
                ++phase.framesWithRaster;
            if (inTick == 1)
                ++phase.secondChanges; // the countdown's seconds text, once a second
            // Nothing changed: no vote arrived (and no other event re-rasterised) and the second stayed.
            if (!votesArrived && (inEvents > 0 || inTick > 1))
                ++phase.quietFramesWithRaster;
        }
    };

    Phase idle{"idle"};
    runPhase(idle, 0);
    if (!startVote()) {
        std::fprintf(stderr, "the vote did not start\n");
        return 1;
    }
    Phase steady{"steady"};
    runPhase(steady, 0);
    Phase votes{"votes"};
    runPhase(votes, 200);

    std::printf("bench_pollmark: 1920x1080 canvas, vote item 696x920, %.0f s per phase, 30 fps pacing\n", phaseSeconds);
    Report(idle);
    Report(steady);
    Report(votes);

    scene.RemoveSceneItem(item);
    API->SetScene(nullptr);
    chat->Stop();
    GS = nullptr;
    return 0;
}
