#pragma once

// A private libobs for the module's tests: started on a private Xvfb (Mesa's software OpenGL through
// EGL) at 1280x720, 30 fps, 48 kHz stereo, with only velmar-obs loaded from the build tree, a scene
// as the output, and the program's pictures read back.

#include <QImage>
#include <QMutex>
#include <QString>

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

private:
    static void HandleRawVideo(void* param, video_data* frame);

    std::unique_ptr<VelmarTest::PrivateXServer> x_;
    void* display_ = nullptr;
    bool started_ = false;
    obs_module_t* module_ = nullptr;
    obs_scene_t* scene_ = nullptr;
    QMutex frame_lock_;
    QImage frame_;
    std::atomic<bool> want_frame_{false};
};

/// Waits (event loop running) until `done` holds or `timeoutMs` passed.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

} // namespace ObsTest
