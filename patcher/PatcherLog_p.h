#pragma once

#include <QLoggingCategory>

// Debug traces of the updater ("velmar.patcher"); failures go to the log file instead.
Q_DECLARE_LOGGING_CATEGORY(lcPatcher)
