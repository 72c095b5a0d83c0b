/*
 * Loads overlay plug-ins from a folder and unloads them again. LoadAll walks the folder's files in
 * name order, loads each library, resolves its exported functions and keeps those whose
 * LoadPluginEx accepts. UnloadAll, which the destructor also runs, calls each kept plug-in's
 * UnloadPlugin.
 */
#include "PluginLoader.h"

#include "HostLog.h"

#include <QDir>

PluginLoader::PluginLoader() = default;

PluginLoader::~PluginLoader()
{
    UnloadAll();
}

int PluginLoader::LoadAll(const QString& folder)
{
    const QDir dir(folder);
    int loaded = 0;
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        // Only the file name's suffix decides here; other files in the folder are skipped without
        // a log line.
        if (!QLibrary::isLibrary(file.fileName()))
            continue;
        auto plugin = std::make_unique<Plugin>();
        plugin->path = file.absoluteFilePath();
        plugin->library = std::make_unique<QLibrary>(plugin->path);
        if (!plugin->library->load()) {
            HostLogFailure("PluginLoader::LoadAll cannot load %s: %s", qUtf8Printable(plugin->path),
                qUtf8Printable(plugin->library->errorString()));
            continue;
        }
        auto loadEx = reinterpret_cast<bool (*)(int)>(plugin->library->resolve("LoadPluginEx"));
        auto name = reinterpret_cast<const wchar_t* (*)()>(plugin->library->resolve("GetPluginName"));
        auto description = reinterpret_cast<const wchar_t* (*)()>(plugin->library->resolve("GetPluginDescription"));
        plugin->unload = reinterpret_cast<void (*)()>(plugin->library->resolve("UnloadPlugin"));
        plugin->config = reinterpret_cast<void (*)()>(plugin->library->resolve("ConfigPlugin"));
        // ConfigPlugin is optional and may stay null; the other four exports are required.
        if (!loadEx || !name || !description || !plugin->unload) {
            HostLogFailure("PluginLoader::LoadAll %s is not an overlay plug-in", qUtf8Printable(plugin->path));
            plugin->library->unload();
            continue;
        }
        plugin->name = QString::fromWCharArray(name());
        plugin->description = QString::fromWCharArray(description());
        if (!loadEx(kLoadKey)) {
            HostLogFailure("PluginLoader::LoadAll %s refused to load", qUtf8Printable(plugin->path));
            continue;
        }
        qCDebug(lcHost) << "loaded plug-in" << plugin->name << "from" << plugin->path;
        plugins_.push_back(std::move(plugin));
        // The count covers this call only; plug-ins kept by an earlier call stay in plugins_ but
        // are not counted.
        ++loaded;
    }
    return loaded;
}

void PluginLoader::UnloadAll()
{
    // The flag keeps a destructor that runs after an explicit UnloadAll from calling any
    // UnloadPlugin twice.
    if (unloaded_)
        return;
    unloaded_ = true;
    for (const auto& plugin : plugins_)
        plugin->unload();
}
