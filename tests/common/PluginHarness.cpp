/*
 * Loads each overlay library once per process through PluginLoader, keeping one harness per
 * library name in a static map that is never freed. Each harness looks up its source class by name
 * in the host API on every call, so creating and configuring sources always uses whatever class is
 * registered at that moment. SceneRig installs its scene as the host's current scene while it
 * exists and removes it again before destroying it.
 */
#include "PluginHarness.h"

#include "TestEnvironment.h"

#include <map>

VelmarTest::PluginHarness::PluginHarness(std::unique_ptr<PluginLoader::Plugin> record, const QString& className)
    : record_(std::move(record))
    , class_name_(className.toStdWString())
{
}

VelmarTest::PluginHarness* VelmarTest::PluginHarness::Load(const QString& library, const QString& className,
                                                           QString* error)
{
    // Never destroyed: a library stays mapped for the process, and so do the records of it.
    static auto* loaded = new std::map<QString, PluginHarness*>;
    // The map is keyed by library alone, so a later call with a different className gets the
    // cached harness without that class being checked.
    const auto found = loaded->find(library);
    if (found != loaded->end())
        return found->second;
    std::unique_ptr<PluginLoader::Plugin> record =
        PluginLoader::Load(PluginDir() + QLatin1Char('/') + library + QStringLiteral(".so"), error);
    if (!record)
        return nullptr;
    auto* harness = new PluginHarness(std::move(record), className);
    // Looked up by name, so this confirms the library registered the class while it loaded.
    if (!harness->Class()) {
        *error = QStringLiteral("%1 registered no source class \"%2\"").arg(harness->record_->path, className);
        delete harness;
        return nullptr;
    }
    loaded->emplace(library, harness);
    return harness;
}

const ImageSourceClass* VelmarTest::PluginHarness::Class() const
{
    return API->GetImageSourceClass(class_name_.c_str());
}

ImageSource* VelmarTest::PluginHarness::CreateSource(XElement* element) const
{
    // Class() is fetched again here rather than stored, so this follows the registry as it is now.
    return Class()->createProc(element);
}

bool VelmarTest::PluginHarness::Configure(XElement* element, bool creating) const
{
    return Class()->configProc(element, creating);
}

bool VelmarTest::PluginHarness::ConfigPlugin() const
{
    if (!record_->config)
        return false;
    record_->config();
    return true;
}

void VelmarTest::PluginHarness::Unload() const
{
    record_->unload();
}

VelmarTest::SceneRig::SceneRig()
    : scene(std::make_unique<Scene>(&root))
{
    API->SetScene(scene.get());
}

VelmarTest::SceneRig::~SceneRig()
{
    // Cleared first so that the host never holds a pointer to a scene that is being destroyed.
    API->SetScene(nullptr);
    scene.reset();
}

SceneItem* VelmarTest::SceneRig::Add(const QString& className, const QString& name)
{
    return scene->AddSource(className.toStdWString().c_str(), name.toStdWString().c_str(), false);
}

QObject* VelmarTest::SourceObject(ImageSource* source)
{
    // dynamic_cast<void*> gives the start of the most-derived object; the static_cast is valid
    // only when QObject sits at that start.
    return static_cast<QObject*>(dynamic_cast<void*>(source));
}
