#pragma once
// Debug traces of the widget library ("velmar.widgets"); the library writes Qt debug output only.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcVelmarWidgets)
