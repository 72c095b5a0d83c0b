#pragma once

#include "ObsTypes.h"

#include <memory>
#include <vector>

class ImageSource;
class Scene;
class XElement;

/// One source placed in a scene. Its element (a child of the scene's "sources", named after the
/// item) holds "class", the placement "x", "y", "cx", "cy" (floats, canvas pixels), "render" (int,
/// 1 = shown) and the source's own settings in the child "data".
class OBSAPI_EXPORT SceneItem {
public:
    CTSTR GetName() const;
    XElement* GetElement() const { return element_; }
    ImageSource* GetSource() const { return source_; }
    Scene* GetScene() const { return scene_; }

    Vect2 GetPos() const { return pos_; }
    /// The placed size; the source's natural size while none was set.
    Vect2 GetSize() const;
    void SetPos(const Vect2& pos);
    void SetSize(const Vect2& size);
    bool IsRendering() const { return render_; }
    void SetRender(bool render);

    /// Index 0 is the top of the scene (drawn last).
    void MoveToTop();
    void MoveToBottom();
    void MoveUp();
    void MoveDown();
    /// Re-reads placement and visibility from the element (after someone wrote "cx"/"cy" there).
    void Update();

private:
    friend class Scene;
    SceneItem(Scene* scene, XElement* element, ImageSource* source);
    ~SceneItem();

    Scene* scene_;
    XElement* element_;
    ImageSource* source_;
    Vect2 pos_;
    Vect2 size_;
    bool render_ = true;
};

/// A scene: the items created from its element's "sources", in order from top (index 0) to bottom.
/// Owns the sources (deleted through their virtual destructors); the element belongs to the caller.
class OBSAPI_EXPORT Scene {
public:
    /// `element` holds (or receives) the child "sources"; it must outlive the scene.
    explicit Scene(XElement* element);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    XElement* GetElement() const { return element_; }
    XElement* GetSourcesElement() const;

    UINT NumSceneItems() const { return UINT(items_.size()); }
    SceneItem* GetSceneItem(UINT index) const;
    /// The item of that name (exact match), or null.
    SceneItem* GetSceneItem(CTSTR name) const;
    int GetSceneItemIndex(const SceneItem* item) const;

    /// Creates a source for every element under "sources" whose class is registered with `API`
    /// (elements of unknown classes are kept untouched). Returns the number of items created.
    UINT LoadSources();
    /// Creates the item of one element under "sources" (a host that adds its sources one by one);
    /// null when its class is unknown, its factory gave nothing or it already has an item.
    SceneItem* LoadSource(XElement* element);
    /// Adds an item of `className`: a new element (name made unique), then, when `configure`, the
    /// class's settings dialog with the creating flag; a refused dialog or a failed factory removes
    /// the element again and gives null.
    SceneItem* AddSource(CTSTR className, CTSTR name, bool configure);
    /// Opens the item's settings dialog (creating flag false); when confirmed, UpdateSettings runs
    /// under the scene lock and the placement is re-read. Returns the dialog's result.
    bool ConfigureItem(SceneItem* item);
    /// Deletes the item's source and removes its element.
    bool RemoveSceneItem(SceneItem* item);
    /// Hands an item back to the scene: at the start of the scene's next frame (Preprocess) its source
    /// is deleted and made anew by its class's factory from the same element, so it starts from its
    /// idle look, and the placement is re-read. Deferred because the caller is usually that very
    /// source (a source whose work has ended). False when the item is not in this scene.
    bool ReinitSceneItem(SceneItem* item);
    /// Items waiting for ReinitSceneItem's re-creation.
    UINT PendingReinits() const { return UINT(reinit_.size()); }
    /// Moves an item to `index` (clamped) and the elements with it, so the saved order follows.
    bool MoveSceneItem(SceneItem* item, UINT index);
    /// A name not used by any element under "sources", based on `base`.
    std::wstring UniqueName(CTSTR base) const;

    // One frame, driven by the host: every shown item, bottom first for Render.
    void Preprocess();
    void Tick(float seconds);
    void Render();

private:
    SceneItem* CreateItem(XElement* element);
    void SyncElementOrder();
    void RunPendingReinits();

    XElement* element_;
    std::vector<SceneItem*> items_;
    std::vector<SceneItem*> reinit_; ///< items of items_ whose source is made anew next frame
};
