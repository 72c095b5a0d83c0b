#pragma once

#include <QLoggingCategory>

// Traces of the acceleration client: the debug category "velmar.accel", off unless switched on
// ("velmar.accel.debug=true"). Nothing traced here carries a credential of the service account.
Q_DECLARE_LOGGING_CATEGORY(lcVelmarAccel)
