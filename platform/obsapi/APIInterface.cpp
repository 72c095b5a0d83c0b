/*
 * Holds what plug-ins and host share: a registry of source classes, the current scene with its
 * recursive lock, and the sink installed per source for its sound. `API` starts out pointing at a
 * file-local default instance, so registration through it works before the host installs its own.
 * Entries are matched by case-insensitive class name; SetSourceClassOutputs changes only a class
 * already registered.
 */
#include "APIInterface.h"
#include "ObsLog_p.h"
#include "ObsString.h"
#include "Scene.h"

namespace {
APIInterface g_defaultApi;
}

APIInterface* API = &g_defaultApi;

APIInterface::APIInterface() = default;
APIInterface::~APIInterface() = default;

void APIInterface::RegisterImageSourceClass(CTSTR className, CTSTR displayName, OBSCREATEPROC createProc,
    OBSCONFIGPROC configProc)
{
    RegisterImageSourceClass(className, displayName, createProc, configProc, 0);
}

void APIInterface::RegisterImageSourceClass(CTSTR className, CTSTR displayName, OBSCREATEPROC createProc,
    OBSCONFIGPROC configProc, int flag)
{
    // A class without a name or without a factory is logged and leaves the registry unchanged.
    if (!className || !*className || !createProc) {
        ObsLogFailure("APIInterface::RegisterImageSourceClass refused a class without name or factory");
        return;
    }
    ImageSourceClass entry;
    entry.className = className;
    entry.displayName = displayName ? displayName : className;
    entry.createProc = createProc;
    entry.configProc = configProc;
    entry.flag = flag;
    for (auto& existing : classes_) {
        // Re-registering replaces the entry in place but keeps the outputs bits declared earlier;
        // otherwise they would fall back to picture-only.
        if (scmpi(existing.className.c_str(), className) == 0) {
            entry.outputs = existing.outputs;
            existing = entry;
            return;
        }
    }
    classes_.push_back(entry);
    qCDebug(lcObsApi) << "registered source class" << FromWide(className);
}

XElement* APIInterface::GetSceneElement()
{
    return scene_ ? scene_->GetElement() : nullptr;
}

Scene* APIInterface::GetScene()
{
    return scene_;
}

void APIInterface::LockScene()
{
    sceneLock_.lock();
}

void APIInterface::UnlockScene()
{
    sceneLock_.unlock();
}

void APIInterface::SetSourceClassOutputs(CTSTR className, unsigned outputs)
{
    for (auto& entry : classes_) {
        if (scmpi(entry.className.c_str(), className) == 0) {
            entry.outputs = outputs;
            return;
        }
    }
}

AudioSink* APIInterface::GetAudioSink(const ImageSource* source) const
{
    const auto it = sinks_.find(source);
    return it == sinks_.end() ? nullptr : it->second;
}

void APIInterface::SetAudioSink(const ImageSource* source, AudioSink* sink)
{
    // A null sink erases the entry, so GetAudioSink then returns null and the source plays to the
    // sound device.
    if (sink)
        sinks_[source] = sink;
    else
        sinks_.erase(source);
}

void APIInterface::SetScene(Scene* scene)
{
    scene_ = scene;
}

const ImageSourceClass* APIInterface::GetImageSourceClass(CTSTR className) const
{
    // The returned pointer refers into classes_; a later registration that appends may reallocate
    // the vector and invalidate it.
    for (const auto& entry : classes_) {
        if (scmpi(entry.className.c_str(), className) == 0)
            return &entry;
    }
    return nullptr;
}

void OBSRegisterImageSourceClass(CTSTR className, CTSTR displayName, OBSCREATEPROC createProc,
    OBSCONFIGPROC configProc)
{
    API->RegisterImageSourceClass(className, displayName, createProc, configProc);
}
