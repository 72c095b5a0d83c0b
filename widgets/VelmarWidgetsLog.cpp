/*
 * Defines the widget library's debug logging category, declared in its private header.
 */
#include "VelmarWidgetsLog_p.h"

Q_LOGGING_CATEGORY(lcVelmarWidgets, "velmar.widgets")
