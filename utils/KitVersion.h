#pragma once

#include "velmar_utils_export.h"

#include <QString>

/// The kit's own version ("1.0.0"): the project version the build was configured with (the top-level
/// CMakeLists.txt, the one place it is written), which `--version`, the packages and the updater all
/// report.
VELMAR_UTILS_EXPORT QString KitVersion();
