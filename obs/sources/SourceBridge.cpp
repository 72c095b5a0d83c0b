/*
 * Ties one OBS source to a plug-in source in the host scene. MakeElement builds the scene element,
 * MakeSource loads the scene item from it, RenderFrame draws the item into a private canvas and
 * hands changed pictures to OBS, and Detach removes both. Settings travel as compact JSON of the
 * element: RefreshSaved writes it into the OBS source's settings and records it in published_, and
 * ApplyElement skips any JSON found there. source_ and saved_ are only touched under lock_, and
 * once MarkGone clears source_, nothing more is handed to OBS.
 */
#include "SourceBridge.h"

#include "OBSApi.h"
#include "ObsGlue.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>

SourceBridge::SourceBridge(obs_source_t* source, const ImageSourceClass& cls, quint64 serial)
    : serial_(serial)
    , class_name_(cls.className)
    , display_name_(cls.displayName)
    , outputs_(cls.outputs)
    , config_proc_(cls.configProc)
    , source_(source)
    , sink_(this)
{
}

SourceBridge::~SourceBridge() = default;

void SourceBridge::MarkGone()
{
    QMutexLocker lock(&lock_);
    // OutputPicture and RefreshSaved test source_ under this same lock, so no call reaches OBS
    // after this.
    source_ = nullptr;
}

bool SourceBridge::IsGone() const
{
    QMutexLocker lock(&lock_);
    return source_ == nullptr;
}

QByteArray SourceBridge::SavedElement() const
{
    QMutexLocker lock(&lock_);
    return saved_;
}


void SourceBridge::NoteAudioRefused(const PcmFormat& format)
{
    // One warning per bridge, however many refused packets follow.
    if (audio_refusal_logged_)
        return;
    audio_refusal_logged_ = true;
    ObsGlue::Log(ObsGlue::LogLevel::kWarning, QStringLiteral("%1: sound of %2 Hz, %3 channels cannot go into OBS's mix; it is left out")
        .arg(FromWide(class_name_)).arg(format.sample_rate).arg(format.channels));
}

QString SourceBridge::SourceName() const
{
    QMutexLocker lock(&lock_);
    return source_ ? ObsGlue::SourceName(source_) : QString();
}

bool SourceBridge::MakeElement(XElement* sources, const QByteArray& json)
{
    Scene* scene = API->GetScene();
    QString name = SourceName();
    // Once the OBS source is gone or has no name, the element is named after the class.
    if (name.isEmpty())
        name = FromWide(class_name_);
    const std::wstring unique = scene ? scene->UniqueName(ToWide(name).c_str()) : ToWide(name);
    element_ = sources->CreateElement(unique.c_str());
    const QJsonObject saved = QJsonDocument::fromJson(json).object();
    if (!saved.isEmpty()) {
        // Recording the creation JSON as published lets ApplyElement skip it when it arrives back
        // through Update.
        published_.push_back(json); // OBS may hand the settings it was created with back
        element_->FromJson(saved);
        element_->SetString(L"class", class_name_.c_str()); // the OBS source's type decides the class
        return true;
    }
    element_->SetString(L"class", class_name_.c_str());
    element_->SetInt(L"render", 1);
    return false;
}

bool SourceBridge::MakeSource(Scene* scene)
{
    item_ = scene->LoadSource(element_);
    if (!item_) {
        ObsGlue::Log(ObsGlue::LogLevel::kWarning, QStringLiteral("%1: the plug-in made no source").arg(FromWide(class_name_)));
        return false;
    }
    stats_.attached = true;
    stats_.refused = false;
    KeepSink();
    RefreshSaved();
    return true;
}

void SourceBridge::Refuse()
{
    stats_.refused = true;
    const QString name = SourceName();
    ObsGlue::Log(ObsGlue::LogLevel::kWarning,
        QStringLiteral("%1: another %2 source is live and only one works at a time; this one stays empty")
            .arg(name.isEmpty() ? FromWide(class_name_) : name, FromWide(display_name_)));
}

void SourceBridge::Configure(Scene* scene)
{
    if (!element_ || !config_proc_)
        return;
    // Nothing is applied when the dialog returns false or the item is no longer in the scene
    // (index below 0).
    if (!config_proc_(element_, false) || !item_ || scene->GetSceneItemIndex(item_) < 0)
        return;
    API->LockScene();
    item_->GetSource()->UpdateSettings();
    item_->Update();
    API->UnlockScene();
    RefreshSaved();
}

void SourceBridge::ApplyElement(const QByteArray& json)
{
    // JSON this bridge published itself is an echo. Applying it could roll back a newer dialog
    // edit.
    if (std::find(published_.begin(), published_.end(), json) != published_.end())
        return;
    const QJsonObject saved = QJsonDocument::fromJson(json).object();
    // Unparsable or empty JSON yields an empty object and is ignored, as is content equal to the
    // current element.
    if (!element_ || saved.isEmpty() || saved == element_->ToJson())
        return;
    // In place: the plug-in's source keeps its "data" element for its life.
    element_->MergeJson(saved);
    // The class is reasserted after the merge so incoming settings cannot change it.
    element_->SetString(L"class", class_name_.c_str());
    if (item_) {
        API->LockScene();
        item_->GetSource()->UpdateSettings();
        item_->Update();
        API->UnlockScene();
    }
    RefreshSaved();
}

void SourceBridge::Rename(Scene* scene, const QString& name)
{
    if (!element_ || name.isEmpty() || name == FromWide(element_->GetName()))
        return;
    // Made unique against the scene's other element names before it is set.
    element_->SetName(scene ? scene->UniqueName(ToWide(name).c_str()).c_str() : ToWide(name).c_str());
    RefreshSaved();
}

void SourceBridge::KeepSink()
{
    if (!(outputs_ & kSourceOutputSound) || !item_)
        return;
    // Asked of the scene, not remembered: a source made anew at the same address has no sink.
    const ImageSource* source = item_->GetSource();
    if (source && API->GetAudioSink(source) != &sink_)
        API->SetAudioSink(source, &sink_);
}

void SourceBridge::RenderFrame()
{
    if (!item_)
        return;
    KeepSink();
    if (!(outputs_ & kSourceOutputPicture) || !item_->IsRendering())
        return;
    QElapsedTimer spent;
    spent.start();
    const Vect2 size = item_->GetSize();
    // Rounded, then clamped. For example, a width of 9000.6 becomes 8192, and a negative width
    // becomes 0.
    const int width = std::clamp(int(std::lround(size.x)), 0, kMaxSide);
    const int height = std::clamp(int(std::lround(size.y)), 0, kMaxSide);
    if (width < 1 || height < 1)
        return; // nothing to show yet (a source sized by its first picture)
    // The canvas is reallocated only when the item's size changes.
    if (!canvas_ || canvas_->GetCanvas().width() != width || canvas_->GetCanvas().height() != height)
        canvas_ = std::make_unique<GraphicsSystem>(UINT(width), UINT(height));
    GraphicsSystem* host = GS;
    // The plug-in draws through the global GS, so it is pointed at the canvas for this render and
    // restored afterwards.
    GS = canvas_.get();
    // Cleared to fully transparent each frame.
    canvas_->BeginFrame(0x00000000);
    item_->GetSource()->Render(Vect2(0.0f, 0.0f), Vect2(float(width), float(height)));
    canvas_->EndFrame();
    GS = host;
    ++stats_.frames_rendered;
    const QImage& canvas = canvas_->GetCanvas();
    // last_ never shares the canvas's pixels: the next frame's clear would copy them.
    if (canvas != last_) {
        last_ = canvas.copy();
        OutputPicture(last_);
    }
    stats_.render_ns += spent.nsecsElapsed();
}

void SourceBridge::OutputPicture(const QImage& picture)
{
    // OBS blends a source's picture as straight alpha; the canvas is premultiplied.
    straight_ = picture.convertToFormat(QImage::Format_ARGB32);
    QMutexLocker lock(&lock_);
    if (!source_)
        return;
    // Bytes B, G, R, A on a little-endian machine; OBS copies the picture.
    ObsGlue::OutputBgra(source_, straight_.constBits(), int(straight_.bytesPerLine()), straight_.width(),
        straight_.height());
    // The post-increment makes this log fire only for the first picture.
    if (stats_.frames_output++ == 0) {
        ObsGlue::Log(ObsGlue::LogLevel::kInfo, QStringLiteral("%1: first picture, %2x%3")
            .arg(ObsGlue::SourceName(source_)).arg(straight_.width()).arg(straight_.height()));
    }
}

void SourceBridge::RefreshSaved()
{
    if (!element_)
        return;
    // Compact JSON, so byte equality with saved_ and with published_ entries detects unchanged
    // content.
    const QByteArray json = QJsonDocument(element_->ToJson()).toJson(QJsonDocument::Compact);
    QMutexLocker lock(&lock_);
    if (json == saved_)
        return;
    saved_ = json;
    published_.push_back(json);
    // Keeps at most kPublishedKept entries. The 17th push drops the oldest.
    if (published_.size() > kPublishedKept)
        published_.pop_front();
    // Writes in place without an update callback, so OBS's save sees the new element.
    if (source_)
        ObsGlue::SetSetting(source_, kElementKey, json);
}

void SourceBridge::Detach(Scene* scene)
{
    QString name = SourceName();
    if (name.isEmpty() && element_)
        name = FromWide(element_->GetName()); // OBS destroyed the source: the name it had here
    ObsGlue::Log(ObsGlue::LogLevel::kInfo, QStringLiteral("%1 (%2): %3 frames drawn, %4 pictures and %5 sound frames handed to OBS")
        .arg(name.isEmpty() ? FromWide(class_name_) : name, FromWide(class_name_))
        .arg(stats_.frames_rendered.load()).arg(stats_.frames_output.load()).arg(stats_.audio_frames.load()));
    stats_.attached = false;
    // Only this bridge's own sink: the scene drops the sink of every source it deletes, and another
    // source may live at an address this one's source had.
    if (item_ && API->GetAudioSink(item_->GetSource()) == &sink_)
        API->SetAudioSink(item_->GetSource(), nullptr);
    // While the item is still in the scene, removing it also removes the element. Otherwise the
    // element is unlinked from its parent directly.
    if (item_ && scene && scene->GetSceneItemIndex(item_) >= 0) {
        scene->RemoveSceneItem(item_); // deletes the plug-in's source and the element
    } else if (element_ && element_->GetParent()) {
        element_->GetParent()->RemoveElement(element_);
    }
    // Clearing these makes IsAttached false and frees the canvas and the last picture.
    item_ = nullptr;
    element_ = nullptr;
    canvas_.reset();
    last_ = QImage();
}
