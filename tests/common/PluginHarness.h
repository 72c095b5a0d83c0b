#pragma once

// An overlay plug-in of this build loaded the way the host loads it (the host's PluginLoader, with
// its load key): the library's record, the source class it registered, and sources created and
// configured through that class's callbacks as the host calls them.
//
//     QString error;
//     VelmarTest::PluginHarness* plugin = VelmarTest::PluginHarness::Load("Pollmark", "Pollmark", &error);
//     QVERIFY2(plugin, qPrintable(error));
//     XElement data(L"data");
//     std::unique_ptr<ImageSource> source(plugin->CreateSource(&data));

#include "OBSApi.h"
#include "PluginLoader.h"

#include <QString>

#include <memory>
#include <string>

namespace VelmarTest {

class PluginHarness {
public:
    /// Loads PluginDir()/<library>.so through PluginLoader::Load and checks that it registered the
    /// source class `className`. Each library is loaded once per process (its globals and the
    /// sources it made live as long as the process): later calls return the same harness. Null, with
    /// the reason in `error`, when the library is missing, lacks an export, refuses to load or
    /// registers no such class.
    static PluginHarness* Load(const QString& library, const QString& className, QString* error);

    const PluginLoader::Plugin& Record() const { return *record_; }
    /// GetPluginName and GetPluginDescription, as the host read them.
    QString Name() const { return record_->name; }
    QString Description() const { return record_->description; }
    /// The class the library registered with the host (null once the test cleared the registry).
    const ImageSourceClass* Class() const;
    /// CreateSourceProc on `element`, as the host creates a scene item's source; the caller deletes
    /// the source (its virtual destructor frees it through the host allocator).
    ImageSource* CreateSource(XElement* element) const;
    /// ConfigSourceProc: opens the settings dialog on `element`; true when the edit was confirmed.
    bool Configure(XElement* element, bool creating) const;
    /// Calls ConfigPlugin; false when the library has none.
    bool ConfigPlugin() const;
    /// Calls UnloadPlugin. The harness never does it by itself (it would run after the application).
    void Unload() const;
    /// An export beyond the host's (a test hook such as "SpeakchatMonitor"), null when absent.
    template <typename Function>
    Function Export(const char* symbol) const
    {
        return reinterpret_cast<Function>(record_->library->resolve(symbol));
    }

private:
    PluginHarness(std::unique_ptr<PluginLoader::Plugin> record, const QString& className);

    std::unique_ptr<PluginLoader::Plugin> record_;
    std::wstring class_name_;
};

/// A scene installed as the host's current scene for the rig's life, its items' sources made by the
/// registered classes.
struct SceneRig {
    SceneRig();
    ~SceneRig();
    SceneRig(const SceneRig&) = delete;
    SceneRig& operator=(const SceneRig&) = delete;
    /// An item of `className` created without its dialog (as a saved scene is loaded).
    SceneItem* Add(const QString& className, const QString& name);

    XElement root{L"scene"};
    std::unique_ptr<Scene> scene;
};

/// The QObject part of a source whose class puts QObject first (the most-derived object starts
/// with it).
QObject* SourceObject(ImageSource* source);

} // namespace VelmarTest
