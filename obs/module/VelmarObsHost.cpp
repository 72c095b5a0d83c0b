#include "VelmarObsHost.h"

#include "BlockingWaits.h"
#include "HostLog.h"
#include "LogManager.h"
#include "OBSApi.h"
#include "ObsPaths.h"
#include "ObsSourceTypes.h"
#include "SourceBridge.h"

#include "ObsGlue.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

VelmarObsHost* g_host = nullptr; ///< guarded by Lock()

/// The frame loop's figures: passes and GUI time spent in them (ticks, drawing, hand-over). Static:
/// OBS's procedure reads them until the process ends.
std::atomic<int64_t> g_loop_frames{0};
std::atomic<int64_t> g_loop_ns{0};

/// Saved elements are refreshed this often (in frames), besides after every dialog.
constexpr qint64 kRefreshEveryFrames = 30;

} // namespace

VelmarObsHost::VelmarObsHost()
{
    frame_timer_.setTimerType(Qt::PreciseTimer);
    connect(&frame_timer_, &QTimer::timeout, this, &VelmarObsHost::HandleFrame);
}

VelmarObsHost::~VelmarObsHost()
{
    Stop();
}

QRecursiveMutex& VelmarObsHost::Lock()
{
    static QRecursiveMutex lock;
    return lock;
}

VelmarObsHost* VelmarObsHost::Current()
{
    return g_host;
}

quint64 VelmarObsHost::NextSerial()
{
    static std::atomic<quint64> next{1};
    return next.fetch_add(1);
}

bool VelmarObsHost::Start(QString* error)
{
    QStringList tried;
    const QString folder = ObsPaths::PluginFolder(&tried);
    if (folder.isEmpty()) {
        *error = QStringLiteral("no plug-in folder (looked at %1; VELMAR_OBS_PLUGINS names another)")
                     .arg(tried.join(QStringLiteral(", ")));
        return false;
    }
    // The plug-ins name their files relative to the folder holding "plugins/"; what they write goes
    // to the module's own folder, never into OBS's working folder.
    HostPaths::SetDataFolder(ObsPaths::DataFolder(folder));
    const QString work = ObsPaths::WorkFolder();
    HostPaths::SetWorkFolder(work);
    if (!Singleton<LogManager>::Instance(false) && !work.isEmpty())
        Singleton<LogManager>::Replace(new LogManager(QDir(work).filePath(QStringLiteral("log.txt"))));

    previous_graphics_ = GS;
    graphics_ = std::make_unique<GraphicsSystem>(1, 1);
    GS = graphics_.get();
    root_ = std::make_unique<XElement>(L"scene");
    scene_ = std::make_unique<Scene>(root_.get());
    API->SetScene(scene_.get());

    plugins_.LoadAll(folder);
    int registered = 0;
    for (const ImageSourceClass& cls : API->GetImageSourceClasses()) {
        if (ObsSourceTypes::Register(cls))
            ++registered;
    }
    ObsGlue::Log(ObsGlue::LogLevel::kInfo, QStringLiteral("%1 overlay source types from %2").arg(registered).arg(folder));
    {
        QMutexLocker lock(&Lock());
        g_host = this;
    }
    started_ = true;
    clock_.start();
    frame_timer_.start(ObsGlue::FrameIntervalMs());
    ObsGlue::AddHostStats(&g_loop_frames, &g_loop_ns);
    if (registered == 0) {
        *error = QStringLiteral("no plug-in in %1 registered a source class").arg(folder);
        return false;
    }
    return true;
}

void VelmarObsHost::Stop()
{
    if (!started_)
        return;
    started_ = false;
    frame_timer_.stop();
    {
        // Held while the bridges go, so that OBS destroying a source meanwhile waits and then finds
        // no host (and deletes its bridge itself).
        QMutexLocker lock(&Lock());
        g_host = nullptr;
        for (SourceBridge* bridge : bridges_) {
            bridge->Detach(scene_.get());
            if (bridge->IsGone())
                delete bridge; // OBS destroyed it already; its removal was still queued
        }
        bridges_.clear();
    }
    API->SetScene(nullptr);
    scene_.reset();
    root_.reset();
    plugins_.UnloadAll();
    if (GS == graphics_.get())
        GS = previous_graphics_;
    graphics_.reset();
}

void VelmarObsHost::Post(std::function<void()> work)
{
    // Never inside a blocking platform wait: this work opens the plug-ins' modal dialogs and makes
    // their sources (which may call the platform). Order is kept.
    BlockingWaits::WhenIdle(this, std::move(work));
}

SourceBridge* VelmarObsHost::Find(quint64 serial) const
{
    for (SourceBridge* bridge : bridges_) {
        if (bridge->Serial() == serial)
            return bridge;
    }
    return nullptr;
}

void VelmarObsHost::Adopt(SourceBridge* bridge, const QByteArray& json)
{
    QMutexLocker lock(&Lock());
    if (VelmarObsHost* host = Current())
        host->Post([host, bridge, json]() { host->Attach(bridge, json); });
}

void VelmarObsHost::Forget(SourceBridge* bridge)
{
    QMutexLocker lock(&Lock());
    bridge->MarkGone();
    VelmarObsHost* host = Current();
    if (!host) {
        delete bridge; // the host and its scene are gone: nothing on the GUI side is left
        return;
    }
    const quint64 serial = bridge->Serial();
    host->Post([host, serial]() { host->Remove(serial); });
}

void VelmarObsHost::ApplyElement(quint64 serial, const QByteArray& json)
{
    QMutexLocker lock(&Lock());
    if (VelmarObsHost* host = Current()) {
        host->Post([host, serial, json]() {
            if (SourceBridge* bridge = host->Find(serial))
                bridge->ApplyElement(json);
        });
    }
}

void VelmarObsHost::OpenSettings(quint64 serial)
{
    QMutexLocker lock(&Lock());
    if (VelmarObsHost* host = Current()) {
        // Posted: the dialog runs from the event loop, not inside OBS's properties callback.
        host->Post([host, serial]() {
            host->InDialog(serial, [host](SourceBridge* bridge) { bridge->Configure(host->scene_.get()); });
        });
    }
}

void VelmarObsHost::Rename(quint64 serial, const QString& name)
{
    QMutexLocker lock(&Lock());
    if (VelmarObsHost* host = Current()) {
        host->Post([host, serial, name]() {
            if (SourceBridge* bridge = host->Find(serial))
                bridge->Rename(host->scene_.get(), name);
        });
    }
}

QByteArray VelmarObsHost::ElementForSave(SourceBridge* bridge)
{
    QMutexLocker lock(&Lock());
    VelmarObsHost* host = Current();
    if (host && QThread::currentThread() == host->thread() && host->Find(bridge->Serial()))
        bridge->RefreshSaved();
    return bridge->SavedElement();
}

void VelmarObsHost::Attach(SourceBridge* bridge, const QByteArray& json)
{
    bridges_.push_back(bridge);
    if (bridge->IsGone())
        return; // destroyed before it was attached; its removal follows
    const bool restored = bridge->MakeElement(scene_->GetSourcesElement(), json);
    if (restored) {
        if (bridge->MakeSource(scene_.get()))
            OpenSettingsOnStart(bridge);
    } else
        InDialog(bridge->Serial(), [this](SourceBridge* b) { b->RunCreation(scene_.get()); });
}

void VelmarObsHost::OpenSettingsOnStart(const SourceBridge* bridge)
{
    if (settings_opened_ || qEnvironmentVariable(kOpenSettingsVariable) != bridge->ClassName())
        return;
    settings_opened_ = true;
    const quint64 serial = bridge->Serial();
    Post([this, serial]() {
        InDialog(serial, [this](SourceBridge* b) { b->Configure(scene_.get()); });
    });
}

void VelmarObsHost::InDialog(quint64 serial, const std::function<void(SourceBridge*)>& work)
{
    SourceBridge* bridge = Find(serial);
    if (!bridge || in_dialog_.count(serial))
        return; // one dialog per source at a time
    in_dialog_.insert(serial);
    work(bridge); // runs a modal dialog: the event loop goes on, OBS may destroy the source meanwhile
    in_dialog_.erase(serial);
    if (removal_pending_.erase(serial))
        Remove(serial);
}

void VelmarObsHost::Remove(quint64 serial)
{
    SourceBridge* bridge = Find(serial);
    if (!bridge)
        return;
    if (in_dialog_.count(serial)) {
        removal_pending_.insert(serial); // after its dialog
        return;
    }
    bridges_.erase(std::remove(bridges_.begin(), bridges_.end(), bridge), bridges_.end());
    bridge->Detach(scene_.get());
    delete bridge;
}

void VelmarObsHost::HandleFrame()
{
    const qint64 now = clock_.nsecsElapsed();
    const float seconds = last_frame_ns_ == 0 ? float(frame_timer_.interval()) / 1000.0f
                                              : float(now - last_frame_ns_) / 1e9f;
    last_frame_ns_ = now;
    QElapsedTimer spent;
    spent.start();
    API->LockScene();
    scene_->Preprocess();
    scene_->Tick(seconds);
    for (SourceBridge* bridge : bridges_)
        bridge->RenderFrame();
    API->UnlockScene();
    if (++frames_ % kRefreshEveryFrames == 0) {
        for (SourceBridge* bridge : bridges_)
            bridge->RefreshSaved();
    }
    g_loop_ns += spent.nsecsElapsed();
    ++g_loop_frames;
}
