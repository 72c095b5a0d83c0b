#pragma once

#include <QLibrary>
#include <QList>
#include <QString>

#include <memory>

/// Loads the overlay plug-ins: every library in a folder, each asked to register its source
/// class through LoadPluginEx. Libraries stay mapped until the process ends (sources and process
/// singletons of a plug-in may live until then).
class PluginLoader {
public:
    struct Plugin {
        QString path;
        QString name;        ///< GetPluginName
        QString description; ///< GetPluginDescription
        void (*unload)() = nullptr;
        void (*config)() = nullptr; ///< optional
        std::unique_ptr<QLibrary> library;
    };

    /// Value handed to LoadPluginEx: it asks for the extended registration form.
    static constexpr int kLoadKey = 0x8888;

    PluginLoader();
    ~PluginLoader();

    /// Loads every library of `folder` (sorted by file name); returns how many registered.
    /// Files that are not plug-ins are logged and skipped.
    int LoadAll(const QString& folder);
    /// Loads the one library at `path` and asks it to register (LoadPluginEx with kLoadKey). Its
    /// record, which the caller keeps (it is not among Plugins()), or null with the reason in
    /// `error` (nothing logged). A library that refused stays mapped, as in LoadAll.
    static std::unique_ptr<Plugin> Load(const QString& path, QString* error);
    /// Calls every plug-in's UnloadPlugin once.
    void UnloadAll();
    const std::vector<std::unique_ptr<Plugin>>& Plugins() const { return plugins_; }

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    bool unloaded_ = false;
};
