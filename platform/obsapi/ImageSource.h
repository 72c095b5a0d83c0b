#pragma once

#include "ObsTypes.h"

#include <cstddef>
#include <new>

class XElement;

/// Base of every scene source a plug-in supplies. The host drives it every frame:
/// Preprocess, Tick(seconds since the last frame), Render(position, size) in canvas pixels.
///
/// The virtual operations keep this slot order (the host calls them through the table); every one
/// does nothing by default. Objects are allocated from and freed to `MainAllocator`: deleting a
/// source through its virtual destructor gives the whole object back to the host allocator.
class OBSAPI_EXPORT ImageSource {
public:
    virtual ~ImageSource();

    virtual void Preprocess() {}
    virtual void Tick(float seconds) { (void)seconds; }
    virtual void Render(const Vect2& pos, const Vect2& size) { (void)pos, (void)size; }
    virtual Vect2 GetSize() const { return Vect2(); }
    virtual void UpdateSettings() {}
    virtual void BeginScene() {}
    virtual void EndScene() {}
    virtual void GlobalSourceLeaveScene() {}
    virtual void GlobalSourceEnterScene() {}

    virtual void SetFloat(CTSTR name, float value) { (void)name, (void)value; }
    virtual void SetInt(CTSTR name, int value) { (void)name, (void)value; }
    virtual void SetString(CTSTR name, CTSTR value) { (void)name, (void)value; }
    virtual void SetVector(CTSTR name, const Vect& value) { (void)name, (void)value; }
    virtual void SetVector2(CTSTR name, const Vect2& value) { (void)name, (void)value; }
    virtual void SetVector4(CTSTR name, const Vect4& value) { (void)name, (void)value; }
    virtual void SetMatrix(CTSTR name, const Matrix& value) { (void)name, (void)value; }

    virtual float GetFloat(CTSTR name) const { (void)name; return 0.0f; }
    virtual int GetInt(CTSTR name) const { (void)name; return 0; }
    virtual CTSTR GetString(CTSTR name) const { (void)name; return nullptr; }
    virtual Vect GetVector(CTSTR name) const { (void)name; return Vect(); }
    virtual Vect2 GetVector2(CTSTR name) const { (void)name; return Vect2(); }
    virtual Vect4 GetVector4(CTSTR name) const { (void)name; return Vect4(); }
    virtual Matrix GetMatrix(CTSTR name) const { (void)name; return Matrix(); }

    /// The host is ending the scene (`ending` true) or leaving it for another.
    virtual void VelmarEndScene(bool ending) { (void)ending; }

    // Heap forms go through MainAllocator; the placement forms let a factory construct in a block
    // it took from MainAllocator itself.
    static void* operator new(size_t size);
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};

/// Factory the host calls per scene item with the item's "data" element; returns the source's
/// ImageSource part, or null when it could not be created.
using OBSCREATEPROC = ImageSource*(OBS_STDCALL*)(XElement* data);
/// Settings dialog: the source's configuration element and whether the item is being created.
/// True means the settings were confirmed and the host calls the source's UpdateSettings.
using OBSCONFIGPROC = bool(OBS_STDCALL*)(XElement* element, bool creating);
