#pragma once

#include <QString>

/// Where the module finds the kit's plug-ins and keeps its own files.
namespace ObsPaths {

/// The folder of the overlay plug-in libraries: $VELMAR_OBS_PLUGINS when set, else the first that
/// exists of the module's data folder's "plugins", the kit's plug-in folder of the installed tree the
/// module lies in (lib/<multiarch>/obs-plugins/ -> lib/<multiarch>/velmar/plugins), "plugins" beside
/// the module and "../plugins" (the build tree, where the module lies in bin/obs). Empty when none
/// exists; `tried` lists what was looked at.
QString PluginFolder(QStringList* tried);
/// The folder holding plugins/<name>/ with the plug-ins' read-only files (images): the kit's
/// share/velmar of the installed tree the module lies in, else the folder holding `pluginFolder`
/// (the build tree's bin/).
QString DataFolder(const QString& pluginFolder);
/// A folder of the module's own for files it and the plug-ins write (the kit's log, speech files):
/// OBS's configuration folder for the module, made when missing; empty when OBS gives none.
QString WorkFolder();
/// The folder the module's library lies in.
QString ModuleFolder();

} // namespace ObsPaths
