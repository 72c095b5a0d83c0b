#pragma once

#include "OBSApi.h"

#include <QString>

#include <memory>

/// The scene file and the live scene built from it. File layout (JSON, see XConfig):
///   root element "root" -> child "scene" -> child "sources" -> one element per source, named after
///   the item, with "class", "render", "x", "y", "cx", "cy" and the source's own "data" child.
/// Every change made through this class is saved at once.
class HostScene {
public:
    HostScene();
    ~HostScene();

    /// Reads the file (a missing file gives an empty scene), creates the sources of known classes
    /// and installs the scene as the API's current scene. False when the file could not be read
    /// (the scene then starts empty and the file is not overwritten until something changes).
    bool Open(const QString& path);
    bool Save();
    Scene* GetScene() const { return scene_.get(); }

    /// Adds a source; with `configure` its settings dialog runs first (the item is not created
    /// when refused). Placed at the canvas origin at its natural size unless the dialog sized it.
    SceneItem* Add(const QString& className, bool configure);
    /// Runs the item's settings dialog; true when confirmed.
    bool Configure(SceneItem* item);
    bool Remove(SceneItem* item);
    bool MoveUp(SceneItem* item);
    bool MoveDown(SceneItem* item);

private:
    XConfig config_;
    std::unique_ptr<Scene> scene_;
};
