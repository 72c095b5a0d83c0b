/*
 * Defines the updater's trace category, which by default shows only warnings and worse.
 */
#include "PatcherLog_p.h"

Q_LOGGING_CATEGORY(lcPatcher, "velmar.patcher", QtWarningMsg)
