#pragma once

// The frame every overlay plug-in compiles in: export macros, the host-allocator factory, and the
// steps of the configuration callback (null element, single instance, "data" child, dialog).
// PluginDeclaration.h builds a plug-in's exports and callbacks from these.

#include "HostLoadKey.h"
#include "OBSApi.h"

#include <new>
#include <utility>

#if defined(_WIN32)
#define VELMAR_PLUGIN_API extern "C" __declspec(dllexport)
#define VELMAR_PLUGIN_CDECL __cdecl
#else
#define VELMAR_PLUGIN_API extern "C" __attribute__((visibility("default")))
#define VELMAR_PLUGIN_CDECL
#endif

namespace PluginFrame {

/// Constructs a T in memory from the host allocator. Null when the allocator has no memory; when
/// the constructor throws, the memory is given back before the exception travels on.
template <class T, class... Args>
T* HostNew(Args&&... args)
{
    void* block = MainAllocator->Allocate(sizeof(T));
    if (!block)
        return nullptr;
    try {
        return ::new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        MainAllocator->Free(block);
        throw;
    }
}

/// Destroys an object made by HostNew and gives its memory back to the host allocator.
template <class T>
void HostDelete(T* object)
{
    if (!object)
        return;
    object->~T();
    MainAllocator->Free(object);
}

/// The body of a plug-in's CreateSourceProc: a T (an ImageSource subclass) built from the
/// settings element in host memory; returns the address of its ImageSource part, which differs
/// from the object's address when another base (QObject) comes first. The host deletes it through
/// the virtual destructor; ImageSource's operator delete frees the whole object to MainAllocator.
template <class T>
ImageSource* CreateSource(XElement* data)
{
    T* object = HostNew<T>(data);
    return object ? static_cast<ImageSource*>(object) : nullptr;
}

/// Logs "<display name> config，ele == null" (the format and name in the local 8-bit code page).
void LogNullElement(CTSTR displayName);

/// Another source of the same class as `element` in the host's current scene, or null.
XElement* FindDuplicateSource(XElement* element);

/// The warning shown when a second source of a single-instance class is refused.
void ShowSingleInstanceWarning();

/// The element's "data" child, created when missing.
XElement* EnsureDataElement(XElement* element);

/// How many sources of a class one scene may hold, and what the configuration callback does about
/// another one of the class in the current scene.
enum class Instances {
    kMany,          ///< no check
    kOneRefused,    ///< creating a second one: warning, false, nothing set up; editing is not checked
    kOneRedirected, ///< any call on a second one (creating or not): the first one's dialog opens as an
                    ///< edit of the first, and the call reports false whatever the dialog returns
};

/// What a plug-in's configuration callback does besides the shared steps. Plain data so that
/// the steps live once, in RunConfig.
struct ConfigSteps {
    CTSTR display_name; ///< in the null-element log line
    Instances instances;
    bool ensure_data; ///< make sure the element has its "data" child before the dialog
    /// True: only a confirmed creation reports true; a confirmed edit reports false.
    bool only_creation_reports_confirm;
    /// Run on the element the dialog gets, after "data" was ensured; null for none.
    void (*before_dialog)(XElement* element, bool creating);
    /// Constructs the dialog on the stack and returns its exec() result.
    int (*run_dialog)(XElement* element, bool creating);
};

/// The configuration callback: 1. null element: log it, false; 2. the single-instance rule of
/// `steps.instances`; 3. "data" when asked; 4. `before_dialog`; 5. the dialog; true exactly when it
/// returned 0 (the dialogs close with done(0) from their confirm action only), except as 2. and
/// `only_creation_reports_confirm` say.
bool RunConfig(XElement* element, bool creating, const ConfigSteps& steps);

/// Which registration operation LoadPluginEx calls.
enum class Registration {
    kHostApi,      ///< API->RegisterImageSourceClass, four arguments
    kFreeFunction, ///< OBSRegisterImageSourceClass, the host's exported function
    /// With kVelmarHostLoadKey: the API object's extended form with the declared flag; with any
    /// other key: OBSRegisterImageSourceClass.
    kExtendedOnHostKey,
};

/// Registers a source class the way `how` says; `key` is LoadPluginEx's argument.
void Register(Registration how, int key, int flag, CTSTR className, CTSTR displayName, OBSCREATEPROC createProc,
              OBSCONFIGPROC configProc);

} // namespace PluginFrame
