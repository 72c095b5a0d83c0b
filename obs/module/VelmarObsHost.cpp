#include "VelmarObsHost.h"

#include "BlockingWaits.h"
#include "CaptchaModuleLoader.h"
#include "HostLog.h"
#include "LogManager.h"
#include "OBSApi.h"
#include "ObsPaths.h"
#include "ObsSourceTypes.h"
#include "SourceBridge.h"
#include "TunnelTrace.h"

#include "ObsGlue.h"

#include <QApplication>
#include <QDir>
#include <QThread>
#include <QWidget>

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
    dialog_retry_.setSingleShot(true);
    dialog_retry_.setInterval(kDialogRetryMs);
    connect(&dialog_retry_, &QTimer::timeout, this, [this]() { Post([this]() { RunNextDialog(); }); });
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
    HostPaths::SetDataFolder(QDir::cleanPath(folder + QStringLiteral("/..")));
    const QString work = ObsPaths::WorkFolder();
    HostPaths::SetWorkFolder(work);
    // The captcha page's web profile goes with the module's files (OBS's plugin_config/velmar-obs/),
    // not OBS's own ~/.cache/obs/QtWebEngine; with no such folder it stays off the record. Handed to
    // the captcha module when a sign-in first needs a captcha: Qt WebEngine stays out of OBS till then.
    if (!work.isEmpty())
        CaptchaModuleLoader::SetProfileFolder(QDir(work).filePath(QStringLiteral("QtWebEngine")));
    TunnelTrace::Install();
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
    dialog_retry_.stop();
    dialog_queue_.clear();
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
    // One queue for all of OBS's calls, in the order they came: a rename or an update applies to
    // the source its Adopt made, a removal comes after both. Never inside a blocking platform wait:
    // a plug-in's dialog may be in one (its source must not be made or deleted under it), and the
    // work opens dialogs.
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
        host->Post([host, serial]() { host->RequestDialog(serial); });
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
    // A saved source is made whatever else is live: a scene collection loads as it was saved.
    if (json.isEmpty() && LiveOfClass(bridge)) {
        bridge->Refuse();
        return;
    }
    bridge->MakeElement(scene_->GetSourcesElement(), json);
    if (bridge->MakeSource(scene_.get()))
        OpenSettingsOnStart(bridge);
}

SourceBridge* VelmarObsHost::LiveOfClass(const SourceBridge* bridge) const
{
    const QString cls = bridge->ClassName();
    for (SourceBridge* other : bridges_) {
        if (other != bridge && other->IsAttached() && other->ClassName().compare(cls, Qt::CaseInsensitive) == 0)
            return other;
    }
    return nullptr;
}

void VelmarObsHost::OpenSettingsOnStart(const SourceBridge* bridge)
{
    if (settings_opened_ || qEnvironmentVariable(kOpenSettingsVariable) != bridge->ClassName())
        return;
    settings_opened_ = true;
    const quint64 serial = bridge->Serial();
    Post([this, serial]() { RequestDialog(serial); });
}

void VelmarObsHost::RequestDialog(quint64 serial)
{
    const bool queued = std::find(dialog_queue_.begin(), dialog_queue_.end(), serial) != dialog_queue_.end();
    if (serial != dialog_serial_ && !queued)
        dialog_queue_.push_back(serial);
    // Whatever holds the request back (this source's own dialog, another one, one of OBS's) is
    // brought to the front: it is what the streamer has to answer first.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
    RunNextDialog();
}

bool VelmarObsHost::DialogMayOpen() const
{
    // OBS's own loop is level 1 (a test driving the events by hand runs at 0); anything deeper is a
    // modal window's exec(), a menu or a wait, which could not return before a dialog opened from it.
    return dialog_serial_ == 0 && BlockingWaits::Depth() == 0 && !QApplication::activeModalWidget()
        && QThread::currentThread()->loopLevel() <= 1;
}

void VelmarObsHost::RunNextDialog()
{
    while (!dialog_queue_.empty()) {
        if (!DialogMayOpen()) {
            // Our own dialog starts the next one when it closes; anything else is looked at again.
            if (dialog_serial_ == 0 && !dialog_retry_.isActive())
                dialog_retry_.start();
            return;
        }
        const quint64 serial = dialog_queue_.front();
        dialog_queue_.pop_front();
        SourceBridge* bridge = Find(serial);
        if (!bridge || !bridge->IsAttached())
            continue; // removed, or refused meanwhile: nothing to set up
        dialog_serial_ = serial;
        bridge->Configure(scene_.get()); // modal: OBS may destroy the source meanwhile
        dialog_serial_ = 0;
        if (removal_pending_) {
            removal_pending_ = false;
            Remove(serial);
        }
        // The next one from the event loop, after whatever work came in meanwhile.
        if (!dialog_queue_.empty())
            Post([this]() { RunNextDialog(); });
        return;
    }
}

void VelmarObsHost::Remove(quint64 serial)
{
    SourceBridge* bridge = Find(serial);
    if (!bridge)
        return;
    if (serial == dialog_serial_) {
        removal_pending_ = true; // after its dialog
        return;
    }
    const bool wasLive = bridge->IsAttached();
    bridges_.erase(std::remove(bridges_.begin(), bridges_.end(), bridge), bridges_.end());
    bridge->Detach(scene_.get());
    const QString cls = bridge->ClassName();
    delete bridge;
    if (!wasLive)
        return;
    // The class is free again: the oldest source left empty for it becomes the live one.
    for (SourceBridge* waiting : bridges_) {
        if (waiting->IsRefused() && !waiting->IsGone() && waiting->ClassName().compare(cls, Qt::CaseInsensitive) == 0) {
            waiting->MakeElement(scene_->GetSourcesElement(), QByteArray());
            waiting->MakeSource(scene_.get());
            break;
        }
    }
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
    scene_->Preprocess(); // makes anew the sources handed back (Scene::ReinitSceneItem)
    for (SourceBridge* bridge : bridges_)
        bridge->KeepSink(); // before the new sources' first Tick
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
