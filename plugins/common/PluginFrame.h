#pragma once

// The frame every overlay plug-in compiles in: export macros, the host-allocator factory, and the
// shared steps of the configuration callback (null element, single instance, "data" child).

#include "OBSApi.h"

#include <QString>

#include <functional>
#include <new>
#include <utility>

#if defined(_WIN32)
#define VELMAR_PLUGIN_API extern "C" __declspec(dllexport)
#define VELMAR_PLUGIN_CDECL __cdecl
#else
#define VELMAR_PLUGIN_API extern "C" __attribute__((visibility("default")))
#define VELMAR_PLUGIN_CDECL
#endif

/// Value the host passes to LoadPluginEx to ask for the extended registration form.
constexpr int kVelmarHostLoadKey = 0x8888;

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

/// The configuration callback shared by the single-instance plug-ins:
/// 1. null element: log it, false; 2. when creating and another source of the class exists: warn,
/// false; 3. when `ensureData`, make sure "data" exists; 4. `runDialog` (constructs the dialog on the
/// stack and returns its exec() result); 5. true exactly when the dialog returned 0.
bool RunConfig(XElement* element, bool creating, CTSTR displayName, bool ensureData,
    const std::function<int(XElement*)>& runDialog);

} // namespace PluginFrame
