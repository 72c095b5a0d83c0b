/*
 * Implements scenes as an ordered list of SceneItem pointers mirrored by the child elements of
 * "sources", each item binding one element to the source its registered class's factory built from
 * the element's "data". Order changes in MoveSceneItem and AddSource are copied back to the
 * elements by SyncElementOrder, so the saved order follows the drawn one. Removal and re-creation
 * of sources run under API->LockScene; ReinitSceneItem only queues, and the queue is drained at
 * the start of Preprocess before any source runs that frame. Per frame the host calls Preprocess,
 * Tick and Render in turn.
 */
#include "Scene.h"

#include "APIInterface.h"
#include "ImageSource.h"
#include "ObsLog_p.h"
#include "XElement.h"

#include <algorithm>

// ---- SceneItem ----

SceneItem::SceneItem(Scene* scene, XElement* element, ImageSource* source)
    : scene_(scene)
    , element_(element)
    , source_(source)
{
    // Placement is read at once, so GetPos and GetSize are valid before the first frame.
    Update();
}

SceneItem::~SceneItem()
{
    API->SetAudioSink(source_, nullptr); // a sink belongs to the source, not to the address
    delete source_; // virtual destructor; the object gives its memory back to MainAllocator
}

CTSTR SceneItem::GetName() const
{
    return element_->GetName();
}

Vect2 SceneItem::GetSize() const
{
    // Both sides must be positive; a zero cx or cy means unsized and defers to the source.
    if (size_.x > 0.0f && size_.y > 0.0f)
        return size_;
    return source_ ? source_->GetSize() : Vect2();
}

void SceneItem::SetPos(const Vect2& pos)
{
    pos_ = pos;
    // Each setter writes through to the element, so saving the element keeps the change.
    element_->SetFloat(L"x", pos.x);
    element_->SetFloat(L"y", pos.y);
}

void SceneItem::SetSize(const Vect2& size)
{
    size_ = size;
    element_->SetFloat(L"cx", size.x);
    element_->SetFloat(L"cy", size.y);
}

void SceneItem::SetRender(bool render)
{
    render_ = render;
    element_->SetInt(L"render", render ? 1 : 0);
}

void SceneItem::MoveToTop()
{
    scene_->MoveSceneItem(this, 0);
}

void SceneItem::MoveToBottom()
{
    // NumSceneItems is one past the end; MoveSceneItem erases first and clamps, so the item lands
    // last.
    scene_->MoveSceneItem(this, scene_->NumSceneItems());
}

void SceneItem::MoveUp()
{
    const int index = scene_->GetSceneItemIndex(this);
    if (index > 0)
        scene_->MoveSceneItem(this, UINT(index - 1));
}

void SceneItem::MoveDown()
{
    const int index = scene_->GetSceneItemIndex(this);
    // index + 1 on the last item is clamped by MoveSceneItem, which leaves it in place.
    if (index >= 0)
        scene_->MoveSceneItem(this, UINT(index + 1));
}

void SceneItem::Update()
{
    pos_ = Vect2(element_->GetFloat(L"x", 0.0f), element_->GetFloat(L"y", 0.0f));
    size_ = Vect2(element_->GetFloat(L"cx", 0.0f), element_->GetFloat(L"cy", 0.0f));
    // A missing "render" key counts as shown.
    render_ = element_->GetInt(L"render", 1) != 0;
}

// ---- Scene ----

Scene::Scene(XElement* element)
    : element_(element)
{
    if (!element_->GetElement(L"sources"))
        element_->CreateElement(L"sources");
}

Scene::~Scene()
{
    for (SceneItem* item : items_)
        delete item;
    items_.clear();
}

XElement* Scene::GetSourcesElement() const
{
    XElement* sources = element_->GetElement(L"sources");
    return sources ? sources : element_->CreateElement(L"sources");
}

SceneItem* Scene::GetSceneItem(UINT index) const
{
    return index < items_.size() ? items_[index] : nullptr;
}

SceneItem* Scene::GetSceneItem(CTSTR name) const
{
    const std::wstring wanted = name ? name : L"";
    for (SceneItem* item : items_) {
        if (wanted == item->GetName())
            return item;
    }
    return nullptr;
}

int Scene::GetSceneItemIndex(const SceneItem* item) const
{
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : int(it - items_.begin());
}

SceneItem* Scene::CreateItem(XElement* element)
{
    // An unknown or missing class gives no item and leaves the element untouched.
    const ImageSourceClass* cls = API->GetImageSourceClass(element->GetString(L"class", L""));
    if (!cls)
        return nullptr;
    XElement* data = element->GetElement(L"data");
    // A "data" child is created empty when absent, so the factory always receives an element.
    if (!data)
        data = element->CreateElement(L"data");
    ImageSource* source = cls->createProc(data);
    if (!source) {
        ObsLogFailure("Scene::CreateItem the factory of %s gave no source", qUtf8Printable(FromWide(cls->className)));
        return nullptr;
    }
    return new SceneItem(this, element, source);
}

UINT Scene::LoadSources()
{
    XElement* sources = GetSourcesElement();
    UINT created = 0;
    for (UINT i = 0; i < sources->NumElements(); ++i) {
        XElement* element = sources->GetElementByID(i);
        // Elements that already have an item of that name are skipped, so LoadSources can run
        // again to pick up new elements only.
        if (GetSceneItem(element->GetName()))
            continue;
        if (SceneItem* item = CreateItem(element)) {
            items_.push_back(item);
            ++created;
        } else {
            qCDebug(lcObsApi) << "no source for" << FromWide(element->GetName());
        }
    }
    return created;
}

SceneItem* Scene::LoadSource(XElement* element)
{
    // Only direct children of this scene's "sources" are accepted.
    if (!element || element->GetParent() != GetSourcesElement())
        return nullptr;
    for (SceneItem* item : items_) {
        if (item->GetElement() == element)
            return nullptr;
    }
    SceneItem* item = CreateItem(element);
    if (item)
        items_.push_back(item);
    return item;
}

std::wstring Scene::UniqueName(CTSTR base) const
{
    // A null or empty base falls back to "source".
    const std::wstring stem = base && *base ? base : L"source";
    XElement* sources = GetSourcesElement();
    auto taken = [sources](const std::wstring& name) {
        for (UINT i = 0; i < sources->NumElements(); ++i) {
            if (name == sources->GetElementByID(i)->GetName())
                return true;
        }
        return false;
    };
    std::wstring name = stem;
    // Suffixes start at 2: with "Text" and "Text 2" taken the result is "Text 3".
    for (int n = 2; taken(name); ++n)
        name = stem + L" " + std::to_wstring(n);
    return name;
}

SceneItem* Scene::AddSource(CTSTR className, CTSTR name, bool configure)
{
    const ImageSourceClass* cls = API->GetImageSourceClass(className);
    if (!cls) {
        ObsLogFailure("Scene::AddSource unknown class %s", qUtf8Printable(FromWide(className)));
        return nullptr;
    }
    XElement* sources = GetSourcesElement();
    const std::wstring itemName = UniqueName(name && *name ? name : cls->displayName.c_str());
    // Inserted at position 0 so the new element, like the new item, is on top.
    XElement* element = sources->InsertElement(0, itemName.c_str());
    element->SetString(L"class", cls->className.c_str());
    element->SetInt(L"render", 1);

    // The dialog runs only when configure is set and the class has one; otherwise the source is
    // created directly and confirmed stays false.
    const bool confirmed = configure && cls->configProc ? cls->configProc(element, true) : false;
    if (configure && cls->configProc && !confirmed) {
        sources->RemoveElement(element);
        return nullptr;
    }
    SceneItem* item = CreateItem(element);
    if (!item) {
        sources->RemoveElement(element);
        return nullptr;
    }
    items_.insert(items_.begin(), item);
    // After a confirmed dialog the new source re-reads its settings and the item its placement,
    // under the scene lock as in ConfigureItem.
    if (confirmed) {
        API->LockScene();
        item->GetSource()->UpdateSettings();
        item->Update();
        API->UnlockScene();
    }
    // Re-applies the items' order to the elements after the insert.
    SyncElementOrder();
    return item;
}

bool Scene::ConfigureItem(SceneItem* item)
{
    // Items of other scenes are refused.
    if (GetSceneItemIndex(item) < 0)
        return false;
    const ImageSourceClass* cls = API->GetImageSourceClass(item->GetElement()->GetString(L"class", L""));
    if (!cls || !cls->configProc)
        return false;
    if (!cls->configProc(item->GetElement(), false))
        return false;
    API->LockScene();
    item->GetSource()->UpdateSettings();
    item->Update();
    API->UnlockScene();
    return true;
}

bool Scene::RemoveSceneItem(SceneItem* item)
{
    const int index = GetSceneItemIndex(item);
    if (index < 0)
        return false;
    API->LockScene();
    items_.erase(items_.begin() + index);
    // Dropping the item from the queue as well means the queue never holds a freed pointer.
    reinit_.erase(std::remove(reinit_.begin(), reinit_.end(), item), reinit_.end());
    XElement* element = item->GetElement();
    // The element pointer is read before the delete; the element itself is removed right after.
    delete item;
    GetSourcesElement()->RemoveElement(element);
    API->UnlockScene();
    return true;
}

bool Scene::ReinitSceneItem(SceneItem* item)
{
    if (GetSceneItemIndex(item) < 0)
        return false;
    // Repeated requests for one item collapse into one re-creation.
    if (std::find(reinit_.begin(), reinit_.end(), item) == reinit_.end())
        reinit_.push_back(item);
    return true;
}

void Scene::RunPendingReinits()
{
    if (reinit_.empty())
        return;
    std::vector<SceneItem*> pending;
    // Swapping the queue out lets a source made here request another reinit, which then waits for
    // the next frame instead of joining this loop.
    pending.swap(reinit_);
    API->LockScene();
    for (SceneItem* item : pending) {
        if (GetSceneItemIndex(item) < 0)
            continue; // removed meanwhile
        const ImageSourceClass* cls = API->GetImageSourceClass(item->GetElement()->GetString(L"class", L""));
        XElement* data = item->GetElement()->GetElement(L"data");
        // The old source loses its audio sink and is deleted before the factory runs, so old and
        // new sources never exist together.
        API->SetAudioSink(item->source_, nullptr);
        delete item->source_;
        item->source_ = nullptr;
        // A missing class or "data" child gives no source.
        item->source_ = cls && data ? cls->createProc(data) : nullptr;
        if (!item->source_) {
            ObsLogFailure("Scene::ReinitSceneItem no new source for %s; the item is removed",
                qUtf8Printable(FromWide(item->GetName())));
            // The index is looked up again because earlier removals in this loop may have shifted
            // items_.
            items_.erase(items_.begin() + GetSceneItemIndex(item));
            delete item; // its element stays, as for an unknown class
            continue;
        }
        item->Update();
    }
    API->UnlockScene();
}

bool Scene::MoveSceneItem(SceneItem* item, UINT index)
{
    const int from = GetSceneItemIndex(item);
    if (from < 0)
        return false;
    items_.erase(items_.begin() + from);
    // Clamping happens after the erase, so any index past the end puts the item last.
    index = std::min<UINT>(index, UINT(items_.size()));
    items_.insert(items_.begin() + index, item);
    SyncElementOrder();
    return true;
}

void Scene::SyncElementOrder()
{
    // Elements with a live item take the items' order; elements of unknown classes follow them.
    XElement* sources = GetSourcesElement();
    // Moving item i to position i in turn builds the front of the element list from items_;
    // elements without an item are pushed behind all of them.
    for (size_t i = 0; i < items_.size(); ++i)
        sources->MoveElement(items_[i]->GetElement(), UINT(i));
}

void Scene::Preprocess()
{
    RunPendingReinits();
    // Reinits run first, so re-created sources get their Preprocess in the same frame.
    for (SceneItem* item : items_) {
        if (item->IsRendering())
            item->GetSource()->Preprocess();
    }
}

void Scene::Tick(float seconds)
{
    // Hidden items are ticked too, so their time-based state keeps advancing while hidden.
    for (SceneItem* item : items_)
        item->GetSource()->Tick(seconds);
}

void Scene::Render()
{
    // Reverse order draws the bottom item first and index 0 last, on top.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        SceneItem* item = *it;
        if (item->IsRendering())
            item->GetSource()->Render(item->GetPos(), item->GetSize());
    }
}
