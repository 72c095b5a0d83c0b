/*
 * Defines the velmar.accel category, which logs Info and above by default.
 */
#include "AccelLog_p.h"

Q_LOGGING_CATEGORY(lcVelmarAccel, "velmar.accel", QtInfoMsg)
