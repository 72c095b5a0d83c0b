#include "ApiLog_p.h"

// Traces are off unless switched on ("velmar.api.debug=true").
Q_LOGGING_CATEGORY(lcVelmarApi, "velmar.api", QtInfoMsg)
