#pragma once

#include "velmar_utils_export.h"

#include <QString>

/// Where the kit's programs find the files they come with and keep what they write.
///
/// Read-only files are found relative to the running program (QCoreApplication's program folder), so
/// the build tree (bin/ with bin/plugins/), an installed tree (bin/, lib/<multiarch>/velmar/ with the
/// libraries and plugins/, share/velmar/ with plugins/<name>/ data) and such a tree moved as a whole
/// all work. What a program writes goes below the user's XDG folders, into a folder named after the
/// program (QCoreApplication::applicationName()), never beside the program or into the folder it was
/// started in. Every function needs a QCoreApplication.
namespace KitFolders {

/// The user's folders a program writes to.
enum class UserFolder {
    Config, ///< $XDG_CONFIG_HOME/<program> (default ~/.config/<program>): the host's scene file
    State,  ///< $XDG_STATE_HOME/<program> (default ~/.local/state/<program>): the log
    Cache,  ///< $XDG_CACHE_HOME/<program> (default ~/.cache/<program>): speech files, the updater's downloads
    Data,   ///< $XDG_DATA_HOME/<program> (default ~/.local/share/<program>): headless snapshots
};

/// The folder's path; it may not exist yet.
VELMAR_UTILS_EXPORT QString Path(UserFolder which);
/// Path(which), created (owner-only) with its missing parents when absent. Empty, with `error` naming
/// the folder and the system's reason, when it cannot be made.
VELMAR_UTILS_EXPORT QString Make(UserFolder which, QString* error);
/// Sends the process log (the LogManager singleton) to "log.txt" in the state folder, made when
/// missing. False with `error` set when the folder cannot be made; the log is then left as it was.
VELMAR_UTILS_EXPORT bool UseStateLog(QString* error);

/// The overlay plug-ins' libraries: bin/plugins in the build tree, else lib/<multiarch>/velmar/plugins
/// of the installed tree the program lies in. Empty when neither exists.
VELMAR_UTILS_EXPORT QString PluginFolder();
/// The folder holding plugins/<name>/ with the plug-ins' read-only files (images): the program's
/// folder in the build tree, else share/velmar of the installed tree. Empty when neither holds one.
VELMAR_UTILS_EXPORT QString DataFolder();

} // namespace KitFolders
