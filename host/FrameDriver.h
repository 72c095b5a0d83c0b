#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class Scene;

/// Drives the scene at a steady frame rate on the GUI thread: each frame clears the canvas and calls
/// Preprocess, Tick(seconds since the previous frame) and Render on every source, under the scene
/// lock. Frames are scheduled against an absolute clock so that a late frame does not shift the
/// ones after it.
class FrameDriver : public QObject {
    Q_OBJECT
public:
    explicit FrameDriver(QObject* parent = nullptr);

    void SetFrameRate(int fps);
    int FrameRate() const { return fps_; }
    void Start();
    void Stop();
    bool IsRunning() const { return running_; }
    qint64 FrameCount() const { return frames_; }
    /// Wall time the last RenderFrame took (clear, Preprocess, Tick, Render of every source), in ns.
    qint64 LastRenderNs() const { return last_render_ns_; }

    /// Renders one frame now with the given step (used by the loop and by callers that step time).
    void RenderFrame(float seconds);

signals:
    void FrameRendered(qint64 frame);

private slots:
    void HandleTimer();

private:
    void ScheduleNext();

    QTimer timer_;
    QElapsedTimer clock_;
    int fps_ = 30;
    bool running_ = false;
    qint64 frames_ = 0;
    qint64 last_frame_ns_ = 0;
    qint64 next_frame_ns_ = 0;
    qint64 last_render_ns_ = 0;
};
