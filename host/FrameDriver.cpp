/*
 * Renders frames at a steady rate from a single-shot precise timer that is re-armed after each
 * frame. Start resets the clock and the schedule, and Stop halts both. Each frame locks the scene,
 * then preprocesses, ticks and renders it between the graphics system's begin and end of frame,
 * and finally emits the running frame count.
 */
#include "FrameDriver.h"

#include "OBSApi.h"

#include <algorithm>

FrameDriver::FrameDriver(QObject* parent)
    : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FrameDriver::HandleTimer);
}

void FrameDriver::SetFrameRate(int fps)
{
    fps_ = std::clamp(fps, 1, 240);
}

void FrameDriver::Start()
{
    running_ = true;
    clock_.start();
    last_frame_ns_ = 0;
    next_frame_ns_ = 0;
    ScheduleNext();
}

void FrameDriver::Stop()
{
    running_ = false;
    timer_.stop();
}

void FrameDriver::ScheduleNext()
{
    const qint64 now = clock_.nsecsElapsed();
    // Whole milliseconds, never negative, so a frame already due fires at once.
    const qint64 waitMs = std::max<qint64>(0, (next_frame_ns_ - now) / 1000000);
    timer_.start(int(waitMs));
}

void FrameDriver::HandleTimer()
{
    if (!running_)
        return;
    const qint64 now = clock_.nsecsElapsed();
    // With no earlier frame to measure from, the first tick is given exactly one period.
    const float seconds = frames_ == 0 && last_frame_ns_ == 0 ? 1.0f / float(fps_) : float(now - last_frame_ns_) / 1e9f;
    last_frame_ns_ = now;
    RenderFrame(seconds);
    const qint64 period = 1000000000LL / fps_;
    next_frame_ns_ += period;
    // At 50 fps (period 20 ms), a schedule more than 20 ms behind restarts one period from now.
    if (next_frame_ns_ < now - period) // fell far behind (a modal dialog, a stall): skip, do not burst
        next_frame_ns_ = now + period;
    ScheduleNext();
}

void FrameDriver::RenderFrame(float seconds)
{
    Scene* scene = API->GetScene();
    if (!GS)
        return;
    QElapsedTimer spent;
    spent.start();
    API->LockScene();
    GS->BeginFrame(0xFF000000);
    if (scene) {
        scene->Preprocess();
        scene->Tick(seconds);
        scene->Render();
    }
    GS->EndFrame();
    API->UnlockScene();
    last_render_ns_ = spent.nsecsElapsed();
    ++frames_;
    emit FrameRendered(frames_);
}
