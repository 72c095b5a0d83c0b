#pragma once

#include "ObsTypes.h"

#include <QString>

/// Where the plug-ins' relative paths point. Plug-ins name their files relative to the working
/// folder ("./plugins/Pollmark/vote_back.png", the speech files in "."); the hosts never move the
/// working folder (it is the caller's, or another program's) and set the folders here instead: the
/// kit's read-only data, found from the host's own location, and a folder of the user's to write to.
/// Unset (a plug-in loaded alone, in tests), both are the working folder. Set by the host on its
/// main thread before the plug-ins load.
namespace HostPaths {

/// The folder holding "plugins/" (read-only files that come with the plug-ins).
OBSAPI_EXPORT void SetDataFolder(const QString& folder);
/// A folder the plug-ins may write to (speech files).
OBSAPI_EXPORT void SetWorkFolder(const QString& folder);
/// `path` resolved against the data folder when relative (unchanged when absolute or unset).
OBSAPI_EXPORT QString Data(const QString& path);
OBSAPI_EXPORT QString Data(CTSTR path);
/// `path` resolved against the work folder when relative (unchanged when absolute or unset).
OBSAPI_EXPORT QString Work(const QString& path);

} // namespace HostPaths
