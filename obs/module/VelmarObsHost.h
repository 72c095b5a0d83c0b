#pragma once

#include "PluginLoader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QRecursiveMutex>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>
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
/// through the static functions below, which post to the GUI thread (BlockingWaits::WhenIdle: never
/// inside a blocking platform wait) and touch nothing else.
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

    // ---- OBS's callbacks (any thread) ----
    static quint64 NextSerial();
    /// A new OBS source: its plug-in source is made on the GUI thread, from `json` (saved settings)
    /// or, when empty, after the plug-in's dialog as a creation.
    static void Adopt(SourceBridge* bridge, const QByteArray& json);
    /// OBS destroys the source: the bridge is deleted (on the GUI thread while the host runs).
    static void Forget(SourceBridge* bridge);
    static void ApplyElement(quint64 serial, const QByteArray& json);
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

private:
    static QRecursiveMutex& Lock();
    static VelmarObsHost* Current();
    void Post(std::function<void()> work);
    SourceBridge* Find(quint64 serial) const;

    void Attach(SourceBridge* bridge, const QByteArray& json);
    /// Runs `work` (which opens the source's modal dialog) unless a dialog of the source is open; a
    /// removal asked for meanwhile waits until it returns.
    void InDialog(quint64 serial, const std::function<void(SourceBridge*)>& work);
    void Remove(quint64 serial);
    /// Opens the settings of `bridge` once when its class is the one kOpenSettingsVariable names.
    void OpenSettingsOnStart(const SourceBridge* bridge);
    void HandleFrame();

    PluginLoader plugins_;
    std::unique_ptr<GraphicsSystem> graphics_; ///< the host's graphics outside a source's drawing
    GraphicsSystem* previous_graphics_ = nullptr;
    std::unique_ptr<XElement> root_;
    std::unique_ptr<Scene> scene_;
    std::vector<SourceBridge*> bridges_; ///< owned; GUI thread
    std::set<quint64> in_dialog_;        ///< sources whose dialog is open
    std::set<quint64> removal_pending_;  ///< destroyed by OBS while their dialog was open
    QTimer frame_timer_;
    QElapsedTimer clock_;
    qint64 last_frame_ns_ = 0;
    qint64 frames_ = 0;
    bool started_ = false;
    bool settings_opened_ = false;
};
