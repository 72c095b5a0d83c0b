/*
 * Finds plug-in libraries in a folder, loads each through QLibrary, resolves its exported entry
 * points and keeps the records of those that accepted the load key. LoadAll drives Load for each
 * file in name order. UnloadAll later calls each kept plug-in's UnloadPlugin, guarded so that a
 * second call, or the destructor after an explicit call, does nothing. The QLibrary objects are
 * never unloaded here.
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
        // The test looks only at the file name's suffix, so a file with a library suffix that will
        // not load is reported by Load and skipped.
        if (!QLibrary::isLibrary(file.fileName()))
            continue;
        QString error;
        std::unique_ptr<Plugin> plugin = Load(file.absoluteFilePath(), &error);
        if (!plugin) {
            HostLogFailure("PluginLoader::LoadAll %s", qUtf8Printable(error));
            continue;
        }
        qCDebug(lcHost) << "loaded plug-in" << plugin->name << "from" << plugin->path;
        plugins_.push_back(std::move(plugin));
        ++loaded;
    }
    // Counts only the plug-ins this call added; Plugins() may hold ones from earlier calls.
    return loaded;
}

std::unique_ptr<PluginLoader::Plugin> PluginLoader::Load(const QString& path, QString* error)
{
    auto plugin = std::make_unique<Plugin>();
    plugin->path = path;
    plugin->library = std::make_unique<QLibrary>(path);
    if (!plugin->library->load()) {
        *error = QStringLiteral("cannot load %1: %2").arg(path, plugin->library->errorString());
        return nullptr;
    }
    auto loadEx = reinterpret_cast<bool (*)(int)>(plugin->library->resolve("LoadPluginEx"));
    auto name = reinterpret_cast<const wchar_t* (*)()>(plugin->library->resolve("GetPluginName"));
    auto description = reinterpret_cast<const wchar_t* (*)()>(plugin->library->resolve("GetPluginDescription"));
    plugin->unload = reinterpret_cast<void (*)()>(plugin->library->resolve("UnloadPlugin"));
    plugin->config = reinterpret_cast<void (*)()>(plugin->library->resolve("ConfigPlugin"));
    // ConfigPlugin is not required and may stay null; the other four entry points must all
    // resolve.
    if (!loadEx || !name || !description || !plugin->unload) {
        *error = QStringLiteral("%1 is not an overlay plug-in").arg(path);
        plugin->library->unload();
        return nullptr;
    }
    plugin->name = QString::fromWCharArray(name());
    plugin->description = QString::fromWCharArray(description());
    if (!loadEx(kLoadKey)) {
        *error = QStringLiteral("%1 refused to load").arg(path);
        return nullptr;
    }
    return plugin;
}

void PluginLoader::UnloadAll()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    // Every kept record has a non-null unload pointer, because Load rejects libraries without
    // UnloadPlugin.
    for (const auto& plugin : plugins_)
        plugin->unload();
}
