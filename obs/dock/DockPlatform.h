#pragma once

#include "PlatformTarget.h"

#include <QString>

/// Where the dock finds the platform and how it starts: the same platform file velmar_host reads
/// (`--platform-file`), named by the environment or the tool's settings, and the two switches that
/// let a script run OBS signed in and live without a person at the keyboard.
namespace DockPlatform {

/// "VELMAR_PLATFORM_FILE": the platform file (wins over the setting).
extern const char kPlatformFileVariable[];
/// "obs/platform_file": the platform file, in the tool's settings.
extern const char kPlatformFileKey[];
/// "VELMAR_OBS_AUTOLOGIN": "1" signs in with the file's account once OBS has loaded.
extern const char kAutoLoginVariable[];
/// "VELMAR_OBS_GO_LIVE": "1" goes live once signed in.
extern const char kGoLiveVariable[];

/// "VELMAR_OBS_LIVE_SECONDS": a show started by VELMAR_OBS_GO_LIVE ends by itself after this many
/// seconds on air (as pressing "停播"), so a script can close OBS afterwards without OBS asking
/// whether to end a running stream.
extern const char kLiveSecondsVariable[];

/// The platform file's path, or empty when none is named.
QString PlatformFile();
/// Reads the named platform file (and the password from VELMAR_PASSWORD) into `target`. True with
/// nothing read when no file is named; false with `error` set when the named file is unusable.
bool Read(PlatformTarget* target, QString* error);
bool AutoLogin();
bool GoLive();
/// VELMAR_OBS_LIVE_SECONDS, 0 when unset or not a positive number.
int LiveSeconds();

} // namespace DockPlatform
