#pragma once

#include <QString>

/// Moves the current user's settings (QSettings, user scope, native and INI formats) into `dir`
/// instead of the user's own folder, so a run never reads or changes the user's settings. The
/// folder is created owner-only; the path is made absolute first. False when it cannot be created.
bool UsePrivateSettings(const QString& dir);
