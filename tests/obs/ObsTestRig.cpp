/*
 * Runs a private libobs for tests of a module. Start brings up a private X server, points libobs
 * at its display through EGL, sets 1280x720 BGRA video and 48 kHz stereo audio, loads the module
 * named by VELMAR_OBS_MODULE and makes a scene the output source. Stop undoes these steps in
 * reverse and can be called more than once. Log lines and raw frames arrive on libobs threads and
 * are kept behind mutexes for the test thread to read. The free helpers build and read a source's
 * "velmar_element" JSON, press its settings button and wait on conditions while pumping Qt events.
 */
#include "ObsTestRig.h"

#include "PrivateServer.h"
#include "TestEnvironment.h"

#include <obs-nix-platform.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

namespace ObsTest {

// Each round pumps Qt events for up to 20 ms and sleeps 2 ms. A timeout of 0 still checks done
// once, and false is returned only once the deadline has passed with done still false.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QJsonObject SavedElement(const QString& className, const QJsonObject& data, const QJsonObject& values)
{
    // The caller's values are copied, and "class" and "render" overwrite any entries of the same
    // name.
    QJsonObject own = values;
    own.insert(QStringLiteral("class"), className);
    own.insert(QStringLiteral("render"), QStringLiteral("1"));
    // The element has one child, named "data", which holds the given data and has no children of
    // its own.
    return QJsonObject{
        {QStringLiteral("name"), QStringLiteral("item")},
        {QStringLiteral("values"), own},
        {QStringLiteral("elements"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("data")},
                                                            {QStringLiteral("values"), data},
                                                            {QStringLiteral("elements"), QJsonArray()}}}}};
}

obs_data_t* SettingsWithElement(const QJsonObject& element)
{
    obs_data_t* settings = obs_data_create();
    // Stored as one compact string; the caller owns the returned settings and must release them.
    obs_data_set_string(settings, "velmar_element", QJsonDocument(element).toJson(QJsonDocument::Compact).constData());
    return settings;
}

QJsonObject ElementOf(obs_source_t* source)
{
    obs_data_t* settings = obs_source_get_settings(source);
    // A missing or unparsable setting gives an empty object.
    const QJsonObject element = QJsonDocument::fromJson(obs_data_get_string(settings, "velmar_element")).object();
    obs_data_release(settings);
    return element;
}

bool ClickSettings(obs_source_t* source)
{
    obs_properties_t* props = obs_source_properties(source);
    obs_property_t* button = obs_properties_get(props, "velmar_settings");
    const bool found = button != nullptr;
    // The result says only whether the button exists, not what the click did.
    if (button)
        obs_property_button_clicked(button, source);
    obs_properties_destroy(props);
    return found;
}

ObsRig::ObsRig() = default;

ObsRig::~ObsRig()
{
    Stop();
}

bool ObsRig::Start(QString* error)
{
    // error must not be null; each failing step below writes the reason into it and returns false.
    x_ = std::make_unique<VelmarTest::PrivateXServer>();
    if (!x_->IsRunning()) {
        *error = x_->Error();
        return false;
    }
    x_->ExportToEnvironment();
    // libobs draws through the private server's display rather than the user's.
    display_ = XOpenDisplay(x_->Address().toLocal8Bit().constData());
    if (!display_) {
        *error = QStringLiteral("cannot open the private display ") + x_->Address();
        return false;
    }
    base_set_log_handler(&ObsRig::HandleLog, this);
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display_);
    const QString config = VelmarTest::PrivateDir() + QStringLiteral("/obs-config");
    QDir().mkpath(config);
    if (!obs_startup("en-US", config.toUtf8().constData(), nullptr)) {
        *error = QStringLiteral("obs_startup failed");
        return false;
    }
    // From here on, Stop runs obs_shutdown, so the flag is set right after startup even though
    // later steps may fail.
    started_ = true;
    obs_video_info video{};
    video.graphics_module = "libobs-opengl";
    video.fps_num = 30;
    video.fps_den = 1;
    video.base_width = video.output_width = 1280;
    video.base_height = video.output_height = 720;
    video.output_format = VIDEO_FORMAT_BGRA;
    video.colorspace = VIDEO_CS_SRGB;
    video.range = VIDEO_RANGE_FULL;
    video.scale_type = OBS_SCALE_BICUBIC;
    video.gpu_conversion = true;
    // HandleRawVideo assumes the 1280x720 size set here for every frame.
    const int reset = obs_reset_video(&video);
    if (reset != OBS_VIDEO_SUCCESS) {
        *error = QStringLiteral("obs_reset_video failed: %1").arg(reset);
        return false;
    }
    obs_audio_info audio{48000, SPEAKERS_STEREO};
    if (!obs_reset_audio(&audio)) {
        *error = QStringLiteral("obs_reset_audio failed");
        return false;
    }
    const QByteArray module = qgetenv("VELMAR_OBS_MODULE");
    const QByteArray data = qgetenv("VELMAR_OBS_MODULE_DATA");
    // libobs unloads its graphics module and the module at shutdown; kept mapped, whatever they
    // still hold at exit is reported with its names instead of as an unknown module.
    for (const QByteArray& library : {module, QByteArray("libobs-opengl.so"), QByteArray("libEGL_mesa.so.0"),
             QByteArray("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so")})
        dlopen(library.constData(), RTLD_NOW | RTLD_NODELETE);
    // module_ receives the handle that obs_init_module needs next.
    const int opened = obs_open_module(&module_, module.constData(), data.constData());
    if (opened != MODULE_SUCCESS) {
        *error = QStringLiteral("obs_open_module %1 failed: %2").arg(QString::fromUtf8(module)).arg(opened);
        return false;
    }
    if (!obs_init_module(module_)) {
        *error = QStringLiteral("obs_init_module refused");
        return false;
    }
    scene_ = obs_scene_create("velmar test scene");
    obs_set_output_source(0, obs_scene_get_source(scene_));
    obs_add_raw_video_callback(nullptr, &ObsRig::HandleRawVideo, this);
    return true;
}

void ObsRig::Stop()
{
    if (!started_)
        return;
    // Cleared first, so a second Stop, such as the destructor's after an explicit one, does
    // nothing.
    started_ = false;
    // The frame callback is removed first, so libobs stops calling into the rig before the
    // shutdown.
    obs_remove_raw_video_callback(&ObsRig::HandleRawVideo, this);
    obs_set_output_source(0, nullptr);
    if (scene_)
        obs_scene_release(scene_);
    scene_ = nullptr;
    // Sources go on OBS's destroy thread; their bridges are then deleted on this thread.
    obs_wait_for_destroy_queue();
    // Runs those queued deletions now, while libobs is still up.
    QCoreApplication::sendPostedEvents();
    obs_shutdown();
    if (display_)
        XCloseDisplay(static_cast<Display*>(display_));
    display_ = nullptr;
    // Logging after the rig stops no longer reaches this object.
    base_set_log_handler(nullptr, nullptr);
}

void ObsRig::HandleLog(int level, const char* format, va_list args, void* param)
{
    auto* rig = static_cast<ObsRig*>(param);
    char line[4096];
    // Longer lines are cut to 4095 characters.
    vsnprintf(line, sizeof(line), format, args);
    // Lower levels are more severe in libobs, so errors, warnings and info go to stderr, while
    // debug lines go only to the kept log.
    if (level <= LOG_INFO)
        fprintf(stderr, "%s\n", line); // as OBS's own handler shows them
    // Lines are appended from any libobs thread, hence the lock.
    QMutexLocker lock(&rig->log_lock_);
    rig->log_.append(QString::fromUtf8(line));
}

QStringList ObsRig::LogLines() const
{
    QMutexLocker lock(&log_lock_);
    return log_;
}

QStringList ObsRig::LogLinesWith(const QString& part, int from) const
{
    QStringList found;
    const QStringList lines = LogLines();
    // A negative from starts at the first line; a from past the end gives an empty list.
    for (int i = std::max(0, from); i < lines.size(); ++i) {
        if (lines.at(i).contains(part))
            found << lines.at(i);
    }
    return found;
}

void ObsRig::HandleRawVideo(void* param, video_data* frame)
{
    auto* rig = static_cast<ObsRig*>(param);
    // Frames are stored only while NextFrame wants one; all others are skipped.
    if (!rig->want_frame_.load())
        return;
    // The image only wraps libobs's buffer, so copy() takes the pixels before the frame is reused.
    QImage image(frame->data[0], 1280, 720, int(frame->linesize[0]), QImage::Format_ARGB32);
    QMutexLocker lock(&rig->frame_lock_);
    rig->frame_ = image.copy();
    // Cleared after storing, so each request keeps a single frame.
    rig->want_frame_ = false;
}

QImage ObsRig::NextFrame(int timeoutMs)
{
    {
        QMutexLocker lock(&frame_lock_);
        // Cleared first, so a frame left from an earlier request is not returned.
        frame_ = QImage();
    }
    want_frame_ = true;
    QImage out;
    WaitUntil(
        [&]() {
            QMutexLocker lock(&frame_lock_);
            out = frame_;
            return !out.isNull();
        },
        timeoutMs);
    // On timeout out stays null; resetting the flag stops further frames from being stored.
    want_frame_ = false;
    return out;
}

SourceFigures ObsRig::Figures(obs_source_t* source)
{
    SourceFigures figures;
    calldata_t params;
    calldata_init(&params);
    // If the source has no "velmar_stats" proc, every figure keeps its default.
    if (proc_handler_call(obs_source_get_proc_handler(source), "velmar_stats", &params)) {
        figures.frames_rendered = calldata_int(&params, "frames_rendered");
        figures.frames_output = calldata_int(&params, "frames_output");
        figures.render_ns = calldata_int(&params, "render_ns");
        figures.audio_frames = calldata_int(&params, "audio_frames");
        figures.attached = calldata_bool(&params, "attached");
        figures.refused = calldata_bool(&params, "refused");
    }
    calldata_free(&params);
    return figures;
}

} // namespace ObsTest
