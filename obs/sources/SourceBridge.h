#pragma once

#include "APIInterface.h"
#include "AudioSink.h"
#include "ObsAudioSink.h"
#include "SourceStats.h"

#include <QByteArray>
#include <QImage>
#include <QRecursiveMutex>
#include <QString>

#include <deque>
#include <memory>
#include <string>

class GraphicsSystem;
class Scene;
class SceneItem;
class XElement;
struct obs_source;
struct obs_source_audio;
typedef struct obs_source obs_source_t;

/// One OBS source of a Velmar class and the plug-in source behind it.
///
/// Two halves. The OBS half (any thread, under the bridge's lock): the obs_source_t until OBS
/// destroys it, the element last serialised for OBS's save, the figures. The plug-in half (GUI thread
/// only): the scene element (a child of the host scene's "sources", its "data" the plug-in's
/// settings), the scene item with the plug-in's source, the canvas it draws into and the last
/// picture handed over. OBS's callbacks never reach the plug-in half: they post to the GUI thread.
class SourceBridge {
public:
    /// Settings key of the OBS source holding the scene element (XElement::ToJson, compact).
    static constexpr const char* kElementKey = "velmar_element";
    /// Largest canvas side drawn; a larger item is drawn at this size.
    static constexpr int kMaxSide = 8192;
    /// Published elements remembered (a properties window open across this many edits still
    /// cannot undo one).
    static constexpr size_t kPublishedKept = 16;

    SourceBridge(obs_source_t* source, const ImageSourceClass& cls, quint64 serial);
    ~SourceBridge();
    SourceBridge(const SourceBridge&) = delete;
    SourceBridge& operator=(const SourceBridge&) = delete;

    // ---- any thread ----
    quint64 Serial() const { return serial_; }
    QString ClassName() const { return FromWide(class_name_); }
    /// OBS is destroying the source: from now on nothing is handed to it.
    void MarkGone();
    bool IsGone() const;
    /// The element as last serialised on the GUI thread (empty before the plug-in's source exists).
    QByteArray SavedElement() const;
    SourceStats& Stats() { return stats_; }
    /// Hands sound to the OBS source (nothing once it is gone).
    void OutputAudio(const obs_source_audio& audio);
    /// A format OBS cannot take: logged once.
    void NoteAudioRefused(const PcmFormat& format);

    /// A second source of a class that allows one: it stays empty (no element, no plug-in source)
    /// while another of its class is live. Its properties and OBS's log say so.
    bool IsRefused() const { return stats_.refused.load(); }
    QString DisplayName() const { return FromWide(display_name_); }

    // ---- GUI thread ----
    /// Makes the element under `sources` (from `json`, or a new one with the class's defaults when
    /// empty) named after the OBS source. True when it came from saved settings.
    bool MakeElement(XElement* sources, const QByteArray& json);
    /// Makes the plug-in's source from the element: from saved settings, or from the class's
    /// defaults as OBS's own sources are made (no dialog; the properties' button opens it later).
    /// False when the factory gave nothing.
    bool MakeSource(Scene* scene);
    /// Leaves the source empty (before MakeElement) because another source of its class is live: no
    /// element in the host scene (the plug-ins' own single-instance rule must not find it), nothing
    /// drawn, nothing saved. Logged once in OBS's log.
    void Refuse();
    /// The settings dialog as an edit (the properties' button); confirmed, UpdateSettings runs.
    void Configure(Scene* scene);
    /// New settings from OBS: an element that this bridge published before (OBS's properties window
    /// restoring what it held when it opened) is passed over, so no dialog's edit is undone; any
    /// other (a program that set the source's settings) replaces the element, and the source
    /// re-reads its settings.
    void ApplyElement(const QByteArray& json);
    /// Names the element after the OBS source's new name (made unique among the scene's elements).
    void Rename(Scene* scene, const QString& name);
    /// Installs the OBS sink for the plug-in source's sound unless the scene holds it for the current
    /// source already: a source the scene made anew (Scene::ReinitSceneItem) lost its sink, and may
    /// have been made at the very address of the one it replaced.
    void KeepSink();
    /// One pass of the frame loop: draws the source into its canvas and hands the picture to OBS
    /// when it changed. The host's graphics system is the canvas meanwhile.
    void RenderFrame();
    /// Serialises the element when it changed, for OBS's save, and puts it into the OBS source's
    /// settings.
    void RefreshSaved();
    /// Deletes the plug-in's source and the element.
    void Detach(Scene* scene);
    bool IsAttached() const { return item_ != nullptr; }
    SceneItem* Item() const { return item_; }
    XElement* Element() const { return element_; }

private:
    /// The OBS source's name, empty once it is gone.
    QString SourceName() const;
    void OutputPicture(const QImage& picture);

    const quint64 serial_;
    const std::wstring class_name_;
    const std::wstring display_name_;
    const unsigned outputs_;
    OBSCONFIGPROC config_proc_;

    mutable QRecursiveMutex lock_; ///< guards source_ and saved_; recursive: OBS may destroy in a call
    obs_source_t* source_;
    QByteArray saved_;
    /// The elements published last (newest at the back), to tell OBS's echoes from new settings.
    std::deque<QByteArray> published_;
    SourceStats stats_;
    bool audio_refusal_logged_ = false;

    XElement* element_ = nullptr;         ///< owned by the host scene's "sources"
    SceneItem* item_ = nullptr;           ///< owned by the host scene
    ObsAudioSink sink_;
    std::unique_ptr<GraphicsSystem> canvas_;
    QImage last_; ///< the picture last handed to OBS (premultiplied, a copy of its own)
    QImage straight_;
};
