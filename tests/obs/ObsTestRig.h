#pragma once

// A private libobs for the module's tests: started on a private Xvfb (Mesa's software OpenGL through
// EGL) at 1280x720, 30 fps, 48 kHz stereo, with only velmar-obs loaded from the build tree, a scene
// as the output, and the program's pictures read back.

#include <QImage>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdarg>

#include <obs.h>

#include <atomic>
#include <functional>
#include <memory>

namespace VelmarTest {
class PrivateXServer;
}

namespace ObsTest {

struct SourceFigures {
    qint64 frames_rendered = -1;
    qint64 frames_output = -1;
    qint64 render_ns = -1;
    qint64 audio_frames = -1;
    bool attached = false;
    bool refused = false;
};

class ObsRig {
public:
    ObsRig();
    ~ObsRig();

    /// Starts Xvfb and libobs and loads the module; false with the reason.
    bool Start(QString* error);
    /// Ends libobs (sources released first by the caller).
    void Stop();

    obs_scene_t* Scene() const { return scene_; }
    /// The next picture OBS puts out (waits at most `timeoutMs`); null on time-out.
    QImage NextFrame(int timeoutMs = 5000);
    /// A source's figures through its procedure "velmar_stats".
    static SourceFigures Figures(obs_source_t* source);

    /// Lines of OBS's log since the rig started (any thread logs; read on the test's thread).
    QStringList LogLines() const;
    /// The lines from index `from` that contain `part`.
    QStringList LogLinesWith(const QString& part, int from = 0) const;

private:
    static void HandleRawVideo(void* param, video_data* frame);
    static void HandleLog(int level, const char* format, va_list args, void* param);

    std::unique_ptr<VelmarTest::PrivateXServer> x_;
    void* display_ = nullptr;
    bool started_ = false;
    obs_module_t* module_ = nullptr;
    obs_scene_t* scene_ = nullptr;
    QMutex frame_lock_;
    QImage frame_;
    mutable QMutex log_lock_;
    QStringList log_;
    std::atomic<bool> want_frame_{false};
};

/// Waits (event loop running) until `done` holds or `timeoutMs` passed.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

/// An OBS source the test holds; released when it goes.
struct SourceRef {
    obs_source_t* source = nullptr;
    explicit SourceRef(obs_source_t* s = nullptr)
        : source(s)
    {
    }
    ~SourceRef() { Reset(); }
    SourceRef(const SourceRef&) = delete;
    SourceRef& operator=(const SourceRef&) = delete;
    void Reset(obs_source_t* s = nullptr)
    {
        if (source)
            obs_source_release(source);
        source = s;
    }
    operator obs_source_t*() const { return source; }
};

/// A saved element of `className` with "data" holding `data` and the element itself `values` (text,
/// as XElement keeps them), as a scene collection holds it.
QJsonObject SavedElement(const QString& className, const QJsonObject& data = {}, const QJsonObject& values = {});
/// New settings of a source holding the element (the caller releases them).
obs_data_t* SettingsWithElement(const QJsonObject& element);
/// The element the source's settings hold now (what OBS would save).
QJsonObject ElementOf(obs_source_t* source);
/// Presses the source's properties' button "设置…" as OBS's properties window does.
bool ClickSettings(obs_source_t* source);

} // namespace ObsTest
