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
    lastFrameNs_ = 0;
    nextFrameNs_ = 0;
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
    const qint64 waitMs = std::max<qint64>(0, (nextFrameNs_ - now) / 1000000);
    timer_.start(int(waitMs));
}

void FrameDriver::HandleTimer()
{
    if (!running_)
        return;
    const qint64 now = clock_.nsecsElapsed();
    const float seconds = frames_ == 0 && lastFrameNs_ == 0 ? 1.0f / float(fps_) : float(now - lastFrameNs_) / 1e9f;
    lastFrameNs_ = now;
    RenderFrame(seconds);
    const qint64 period = 1000000000LL / fps_;
    nextFrameNs_ += period;
    if (nextFrameNs_ < now - period) // fell far behind (a modal dialog, a stall): skip, do not burst
        nextFrameNs_ = now + period;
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
    lastRenderNs_ = spent.nsecsElapsed();
    ++frames_;
    emit FrameRendered(frames_);
}
