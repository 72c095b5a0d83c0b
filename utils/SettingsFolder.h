#pragma once

#include "velmar_utils_export.h"

#include <QString>

/// Moves this process's user-scope settings (QSettings, native and INI formats) into `dir`, which is
/// created owner-only when absent. Call before the first QSettings is made. False when the folder
/// cannot be created; the settings then stay where they were.
/// Used by programs given a private settings folder and by every test.
VELMAR_UTILS_EXPORT bool UseSettingsFolder(const QString& dir);
