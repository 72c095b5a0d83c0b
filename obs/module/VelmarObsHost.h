#pragma once

#include "PluginLoader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QRecursiveMutex>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class GraphicsSystem;
class Scene;
class SourceBridge;
class XElement;

/// The kit's host inside OBS: the plug-ins loaded through the host services, the scene the
/// plug-ins see (one element per OBS source of a Velmar class, so a single-instance class is single
/// across OBS), and one frame loop on the GUI thread at OBS's frame rate that ticks every plug-in
/// source and hands each changed picture to its OBS source.
///
/// Lives on the Qt GUI thread, from the module's load to its unload. OBS's callbacks reach it only
/// through the static functions below, which hand their work to the GUI thread and touch nothing
/// else. The work runs in the order it was handed over, never inside a blocking platform wait (a
/// plug-in's dialog still makes such calls: the room manager fetches its block list).
///
/// A source is made as OBS makes its own: from saved settings, or from the class's defaults, never
/// through a dialog (a script or an imported collection makes sources with nobody to answer one).
/// Every class of the kit allows one source at a time (each plug-in's own rule): a second new one
/// stays empty and says so, and becomes the live one once the other is gone. The plug-in's settings
/// dialog opens only from the properties' button: one dialog at a time, never inside another modal
/// window's exec(), a blocking wait or any other nested event loop; a request meanwhile is queued
/// (the window in the way is raised) and runs once nothing holds it back.
class VelmarObsHost : public QObject {
    Q_OBJECT
public:
    VelmarObsHost();
    ~VelmarObsHost() override;

    /// Finds and loads the plug-ins, registers their classes with OBS and starts the frame loop.
    /// False, with the reason, when there is nothing to offer.
    bool Start(QString* error);
    /// Ends the frame loop, deletes the plug-ins' sources and calls their unload hooks.
    void Stop();
    /// The plug-ins Start loaded (none before it, or after Stop).
    const PluginLoader& Plugins() const { return plugins_; }

    // ---- OBS's callbacks (any thread) ----
    static quint64 NextSerial();
    /// A new OBS source: its plug-in source is made on the GUI thread, from `json` (saved settings)
    /// or, when empty, from the class's defaults.
    static void Adopt(SourceBridge* bridge, const QByteArray& json);
    /// OBS destroys the source: the bridge is deleted (on the GUI thread while the host runs).
    static void Forget(SourceBridge* bridge);
    static void ApplyElement(quint64 serial, const QByteArray& json);
    /// The properties' button: the plug-in's settings dialog, queued behind any open one.
    static void OpenSettings(quint64 serial);
    /// The OBS source was renamed: so is its element (made unique in the scene).
    static void Rename(quint64 serial, const QString& name);
    /// The element to save; fresh when OBS saves on the GUI thread.
    static QByteArray ElementForSave(SourceBridge* bridge);

    /// Names a source class whose first restored source opens its settings dialog at start, as from
    /// its properties' button (a walk-through started from a script: the end-to-end test opens the
    /// phone's wizard so that a stand-in phone can read its QR code).
    static constexpr char kOpenSettingsVariable[] = "VELMAR_OBS_OPEN_SETTINGS";

    /// The frame loop's interval (from OBS's video settings).
    int FrameIntervalMs() const { return frame_timer_.interval(); }
    /// How often a queued dialog looks again whether the window or loop in its way has gone.
    static constexpr int kDialogRetryMs = 100;

private:
    static QRecursiveMutex& Lock();
    static VelmarObsHost* Current();
    void Post(std::function<void()> work);
    SourceBridge* Find(quint64 serial) const;

    void Attach(SourceBridge* bridge, const QByteArray& json);
    /// Another live source of the bridge's class, or null.
    SourceBridge* LiveOfClass(const SourceBridge* bridge) const;
    void Remove(quint64 serial);
    /// Queues the settings dialog of a source (once: a second request raises the open window).
    void RequestDialog(quint64 serial);
    /// Opens the first queued dialog when nothing holds it back, else looks again later.
    void RunNextDialog();
    /// No dialog of ours open, no other modal window, no blocking wait, no nested event loop.
    bool DialogMayOpen() const;
    /// Opens the settings of `bridge` once when its class is the one kOpenSettingsVariable names.
    void OpenSettingsOnStart(const SourceBridge* bridge);
    void HandleFrame();

    PluginLoader plugins_;
    std::unique_ptr<GraphicsSystem> graphics_; ///< the host's graphics outside a source's drawing
    GraphicsSystem* previous_graphics_ = nullptr;
    std::unique_ptr<XElement> root_;
    std::unique_ptr<Scene> scene_;
    std::vector<SourceBridge*> bridges_; ///< owned; GUI thread
    std::deque<quint64> dialog_queue_;   ///< sources whose settings dialog waits to open
    quint64 dialog_serial_ = 0;          ///< the source whose dialog is open, 0 for none
    bool removal_pending_ = false;       ///< OBS destroyed that source while its dialog was open
    QTimer dialog_retry_;
    QTimer frame_timer_;
    QElapsedTimer clock_;
    qint64 last_frame_ns_ = 0;
    qint64 frames_ = 0;
    bool started_ = false;
    bool settings_opened_ = false;
};
