#pragma once

#include "velmar_utils_export.h"

#include <QString>

/// The "FileVersion" text of the file's version resource; empty when the file has none
/// (always on systems without version resources: callers fall back to the digest).
VELMAR_UTILS_EXPORT QString GetFileVersion(QString path);
/// "windows <name>" on Windows; elsewhere the system's own name and version.
VELMAR_UTILS_EXPORT QString GetOSVersion();
/// Dotted text of an IPv4 address held with its first octet in the most significant byte.
VELMAR_UTILS_EXPORT QString ConvertToIPString(int address);
/// Removes the directory with its contents and creates it again empty; always true.
VELMAR_UTILS_EXPORT bool ClearDir(QString path);
/// Ends every other process whose executable file name equals `name` exactly.
VELMAR_UTILS_EXPORT void CloseProgress(QString name);
