/*
 * Keeps one live Scene, built on the "scene" element of an XConfig tree and installed as the API's
 * current scene. Each editing method forwards to that Scene and saves the whole file only when the
 * Scene accepted the change, so the file follows the scene step by step. Open must run before any
 * editing method, since they all use scene_ without a check.
 */
#include "HostScene.h"

#include "HostLog.h"

HostScene::HostScene() = default;

HostScene::~HostScene()
{
    // Only a scene that is still the API's current one is uninstalled; a scene installed by
    // someone else stays.
    if (API->GetScene() == scene_.get())
        API->SetScene(nullptr);
    scene_.reset(); // sources go before the element tree that holds their settings
}

bool HostScene::Open(const QString& path)
{
    // As in the destructor, the old scene is uninstalled and its sources destroyed before the
    // config is reread, since they hold elements of the old tree.
    if (API->GetScene() == scene_.get())
        API->SetScene(nullptr);
    scene_.reset();
    const bool read = config_.Open(path);
    XElement* root = config_.GetRootElement();
    XElement* sceneElement = root->GetElement(L"scene");
    // A file without a "scene" element, a new one for instance, gets one, so Scene always receives
    // a non-null element.
    if (!sceneElement)
        sceneElement = root->CreateElement(L"scene");
    scene_ = std::make_unique<Scene>(sceneElement);
    API->SetScene(scene_.get());
    scene_->LoadSources();
    return read;
}

bool HostScene::Save()
{
    return config_.Save();
}

SceneItem* HostScene::Add(const QString& className, bool configure)
{
    SceneItem* item = scene_->AddSource(className.toStdWString().c_str(), nullptr, configure);
    if (!item)
        return nullptr;
    // The item is returned even when saving fails; Save's result is not checked here.
    Save();
    return item;
}

bool HostScene::Configure(SceneItem* item)
{
    const bool confirmed = scene_->ConfigureItem(item);
    if (confirmed)
        Save();
    return confirmed;
}

bool HostScene::Remove(SceneItem* item)
{
    if (!scene_->RemoveSceneItem(item))
        return false;
    Save();
    return true;
}

bool HostScene::MoveUp(SceneItem* item)
{
    const int index = scene_->GetSceneItemIndex(item);
    // Index 0 (already on top) and -1 (not in the scene) both refuse; index 3 moves to 2.
    if (index <= 0)
        return false;
    scene_->MoveSceneItem(item, UINT(index - 1));
    Save();
    return true;
}

bool HostScene::MoveDown(SceneItem* item)
{
    const int index = scene_->GetSceneItemIndex(item);
    // With 4 items, index 3 gives 3 + 1 >= 4 and stays last; -1 means the item is not in the
    // scene.
    if (index < 0 || index + 1 >= int(scene_->NumSceneItems()))
        return false;
    scene_->MoveSceneItem(item, UINT(index + 1));
    Save();
    return true;
}
