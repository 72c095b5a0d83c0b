#pragma once

#include "ImageSource.h"

#include <QRecursiveMutex>

#include <map>
#include <string>
#include <vector>

class AudioSink;
class Scene;
class XElement;

/// What a source class puts out, for hosts that list picture and sound separately (a mixer with a
/// fader per sound source). Bits of ImageSourceClass::outputs.
enum SourceOutput : unsigned {
    kSourceOutputPicture = 1u << 0, ///< draws in Render
    kSourceOutputSound = 1u << 1,   ///< plays sound (through the host's AudioSink when installed)
};

/// One registered source class: what a plug-in handed over at load.
struct OBSAPI_EXPORT ImageSourceClass {
    std::wstring className;
    std::wstring displayName;
    OBSCREATEPROC createProc = nullptr;
    OBSCONFIGPROC configProc = nullptr;
    /// Extra value of the extended registration form (0 for the plain form); kept for the host.
    int flag = 0;
    /// SourceOutput bits the plug-in declared (SetSourceClassOutputs); a picture unless it said so.
    unsigned outputs = kSourceOutputPicture;
};

/// The host as the plug-ins see it: source class registration and the current scene.
/// The host installs the current scene with SetScene; the registry is filled by the plug-ins.
/// Everything is called on the host's main thread; LockScene / UnlockScene (recursive) bracket
/// changes to a live source against the host's frame.
class OBSAPI_EXPORT APIInterface {
public:
    APIInterface();
    virtual ~APIInterface();
    APIInterface(const APIInterface&) = delete;
    APIInterface& operator=(const APIInterface&) = delete;

    /// Registers (or replaces, matched case-insensitively by class name) a source class.
    virtual void RegisterImageSourceClass(CTSTR className, CTSTR displayName, OBSCREATEPROC createProc,
        OBSCONFIGPROC configProc);
    /// Extended form: the same plus one value stored with the class.
    virtual void RegisterImageSourceClass(CTSTR className, CTSTR displayName, OBSCREATEPROC createProc,
        OBSCONFIGPROC configProc, int flag);

    /// The current scene's element (its child "sources" holds one element per source), or null.
    virtual XElement* GetSceneElement();
    /// The current scene, or null.
    virtual Scene* GetScene();
    virtual void LockScene();
    virtual void UnlockScene();

    /// Declares what the class's sources put out (SourceOutput bits); after its registration.
    virtual void SetSourceClassOutputs(CTSTR className, unsigned outputs);
    /// The sink the host installed for `source`'s sound, or null: the source then plays to the
    /// sound device itself. Asked each time sound is due (the host may install it after creation).
    virtual AudioSink* GetAudioSink(const ImageSource* source) const;

    // Host side.
    void SetScene(Scene* scene);
    /// Installs (null: removes) the sink of a source's sound. The host removes it before it deletes
    /// the source or the sink.
    void SetAudioSink(const ImageSource* source, AudioSink* sink);
    /// The class registered under `className` (case-insensitive), or null.
    const ImageSourceClass* GetImageSourceClass(CTSTR className) const;
    const std::vector<ImageSourceClass>& GetImageSourceClasses() const { return classes_; }
    void ClearImageSourceClasses() { classes_.clear(); }

private:
    std::vector<ImageSourceClass> classes_;
    std::map<const ImageSource*, AudioSink*> sinks_;
    Scene* scene_ = nullptr;
    QRecursiveMutex sceneLock_;
};

/// The host interface; never null (a default instance until the host installs its own).
OBSAPI_EXPORT extern APIInterface* API;

/// Free form of APIInterface::RegisterImageSourceClass on `API`.
OBSAPI_EXPORT void OBSRegisterImageSourceClass(CTSTR className, CTSTR displayName, OBSCREATEPROC createProc,
    OBSCONFIGPROC configProc);
