// The OBS module's cost at 1280 x 720, 30 fps: OBS's average frame render time for a scene without
// and with the six overlays, the module's GUI-thread time per frame (its whole frame loop and each
// overlay's drawing and hand-over), and the pictures handed to OBS per second while nothing changes
// (goal: 0). libobs runs on a private Xvfb with Mesa's software OpenGL, as in tests/obs.
#include "ObsTestRig.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace ObsTest;

namespace {

constexpr int kSeconds = 10;

struct Overlay {
    const char* id;
    const char* label;
    int width, height; ///< item size; 0: the overlay's own
    float x, y;
};

// Placed as a streamer would: vote at the left, the text overlays along the edges, the phone centred.
const Overlay kOverlays[] = {
    {"velmar_Pollmark", "vote", 0, 0, 0, 0},
    {"velmar_ThankeryPlugin", "gift thanks", 501, 83, 20, 620},
    {"velmar_RoomwardenPlugin", "room manager", 301, 83, 960, 20},
    {"velmar_Tunebar", "song title", 401, 61, 860, 650},
    {"velmar_Speakchat", "speech", 0, 0, 0, 0},
    {"velmar_Phonecast", "phone", 0, 0, 440, 160},
};

QByteArray ElementJson(const QString& className, int width, int height)
{
    QJsonObject values{{"class", className}, {"render", "1"}};
    if (width > 0) {
        values.insert("cx", QString::number(width));
        values.insert("cy", QString::number(height));
    }
    const QJsonObject element{{"name", "item"}, {"values", values},
        {"elements", QJsonArray{QJsonObject{{"name", "data"}, {"values", QJsonObject()}, {"elements", QJsonArray()}}}}};
    return QJsonDocument(element).toJson(QJsonDocument::Compact);
}

struct HostFigures {
    qint64 frames = 0, loop_ns = 0;
};

HostFigures Host()
{
    HostFigures figures;
    calldata_t params;
    calldata_init(&params);
    if (proc_handler_call(obs_get_proc_handler(), "velmar_host_stats", &params)) {
        figures.frames = calldata_int(&params, "frames");
        figures.loop_ns = calldata_int(&params, "loop_ns");
    }
    calldata_free(&params);
    return figures;
}

struct Phase {
    double obs_frame_ms = 0;  ///< obs_get_average_frame_time_ns at the end
    double loop_ms = 0;       ///< the module's frame loop, per pass
    double lagged_share = 0;  ///< OBS frames that came late
    std::vector<SourceFigures> before, after;
    double seconds = 0;
};

Phase Measure(const std::vector<obs_source_t*>& sources)
{
    Phase phase;
    WaitUntil([]() { return false; }, 2000); // settle: first pictures handed over, caches warm
    const HostFigures hostBefore = Host();
    const uint32_t totalBefore = obs_get_total_frames(), laggedBefore = obs_get_lagged_frames();
    for (obs_source_t* s : sources)
        phase.before.push_back(ObsRig::Figures(s));
    QElapsedTimer clock;
    clock.start();
    WaitUntil([]() { return false; }, kSeconds * 1000);
    phase.seconds = double(clock.nsecsElapsed()) / 1e9;
    for (obs_source_t* s : sources)
        phase.after.push_back(ObsRig::Figures(s));
    const HostFigures hostAfter = Host();
    phase.obs_frame_ms = double(obs_get_average_frame_time_ns()) / 1e6;
    const qint64 passes = hostAfter.frames - hostBefore.frames;
    phase.loop_ms = passes > 0 ? double(hostAfter.loop_ns - hostBefore.loop_ns) / 1e6 / double(passes) : 0;
    const uint32_t total = obs_get_total_frames() - totalBefore;
    phase.lagged_share = total ? double(obs_get_lagged_frames() - laggedBefore) / total : 0;
    return phase;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VELMAR_OBS_MODULE"))
        qputenv("VELMAR_OBS_MODULE", VELMAR_OBS_MODULE_PATH);
    if (qEnvironmentVariableIsEmpty("VELMAR_OBS_MODULE_DATA"))
        qputenv("VELMAR_OBS_MODULE_DATA", VELMAR_OBS_MODULE_DATA_PATH);
    QApplication app(argc, argv);
    VelmarTest::UsePrivateEnvironment();
    ObsRig obs;
    QString error;
    if (!obs.Start(&error)) {
        std::fprintf(stderr, "bench_obs: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("OBS 1280x720 at 30 fps, BGRA output, Mesa software OpenGL; %d s per scene\n\n", kSeconds);
    const Phase empty = Measure({});

    std::vector<obs_source_t*> sources;
    for (const Overlay& overlay : kOverlays) {
        obs_data_t* settings = obs_data_create();
        const QString className = QString::fromLatin1(overlay.id).mid(7);
        obs_data_set_string(settings, "velmar_element", ElementJson(className, overlay.width, overlay.height).constData());
        obs_source_t* source = obs_source_create(overlay.id, overlay.label, settings, nullptr);
        obs_data_release(settings);
        WaitUntil([source]() { return ObsRig::Figures(source).attached; });
        obs_sceneitem_t* item = obs_scene_add(obs.Scene(), source);
        const vec2 pos{{{overlay.x, overlay.y}}};
        obs_sceneitem_set_pos(item, &pos);
        sources.push_back(source);
    }
    const Phase full = Measure(sources);

    std::printf("%-34s %12s %12s\n", "", "no overlays", "six overlays");
    std::printf("%-34s %12.3f %12.3f\n", "OBS frame render time (ms, avg)", empty.obs_frame_ms, full.obs_frame_ms);
    std::printf("%-34s %12.3f %12.3f\n", "OBS frames late (share)", empty.lagged_share, full.lagged_share);
    std::printf("%-34s %12.3f %12.3f\n", "module GUI time per frame (ms)", empty.loop_ms, full.loop_ms);
    std::printf("\nper overlay (idle: no chat, no phone, no player)\n");
    std::printf("%-14s %16s %18s %16s\n", "overlay", "draw+hand-over us", "pictures to OBS /s", "passes /s");
    double stillPictures = 0, phonePictures = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        const SourceFigures& a = full.before[i];
        const SourceFigures& b = full.after[i];
        const qint64 passes = b.frames_rendered - a.frames_rendered;
        const double perPass = passes > 0 ? double(b.render_ns - a.render_ns) / 1e3 / double(passes) : 0;
        const double pictures = double(b.frames_output - a.frames_output) / full.seconds;
        // The phone's waiting picture is an animation (4 frames of 400 ms): each of its frames is a
        // change, so it is counted apart from the overlays whose look stays the same.
        (std::strcmp(kOverlays[i].label, "phone") == 0 ? phonePictures : stillPictures) += pictures;
        std::printf("%-14s %16.1f %18.2f %16.1f\n", kOverlays[i].label, perPass, pictures, double(passes) / full.seconds);
    }
    std::printf("\npictures handed to OBS per second while nothing changes: %.2f (goal: 0)\n", stillPictures);
    std::printf("pictures of the phone's waiting animation per second: %.2f (its own rate: 2.5)\n", phonePictures);
    std::printf("module GUI time per overlay and frame: %.3f ms\n", full.loop_ms / double(sources.size()));

    obs_scene_enum_items(obs.Scene(), [](obs_scene_t*, obs_sceneitem_t* item, void*) {
        obs_sceneitem_remove(item);
        return true;
    }, nullptr);
    for (obs_source_t* s : sources) {
        obs_source_remove(s);
        obs_source_release(s);
    }
    obs.Stop();
    return 0;
}
