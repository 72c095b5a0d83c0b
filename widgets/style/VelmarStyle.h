#pragma once

#include "velmar_widgets_export.h"

#include <QString>

/// The toolkit's default application style sheet (UTF-8 text built into the library). Programs set
/// it with qApp->setStyleSheet(VelmarDefaultStyleSheet()); its images live under ":/res/".
VELMAR_WIDGETS_EXPORT QString VelmarDefaultStyleSheet();
