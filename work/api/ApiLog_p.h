#pragma once

#include <QLoggingCategory>

// Diagnostics of the platform API: the debug category "velmar.api" for traces. Addresses are traced
// and logged through HttpManager::ShownUrl (never the query, which carries the session token).
Q_DECLARE_LOGGING_CATEGORY(lcVelmarApi)
