/*
 * Each function reads the environment or the settings afresh on every call, and nothing is cached.
 */
#include "DockPlatform.h"

#include "VelmarRegedits.h"

const char DockPlatform::kPlatformFileVariable[] = "VELMAR_PLATFORM_FILE";
const char DockPlatform::kPlatformFileKey[] = "obs/platform_file";
const char DockPlatform::kAutoLoginVariable[] = "VELMAR_OBS_AUTOLOGIN";
const char DockPlatform::kGoLiveVariable[] = "VELMAR_OBS_GO_LIVE";
const char DockPlatform::kLiveSecondsVariable[] = "VELMAR_OBS_LIVE_SECONDS";

QString DockPlatform::PlatformFile()
{
    const QString fromEnvironment = qEnvironmentVariable(kPlatformFileVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
    return settings.value(QLatin1String(kPlatformFileKey)).toString();
}

bool DockPlatform::Read(PlatformTarget* target, QString* error)
{
    const QString path = PlatformFile();
    // With no file named, the file step is skipped but the password still comes from the
    // environment. A file that fails returns before the password is read.
    if (!path.isEmpty() && !target->ReadFile(path, error))
        return false;
    target->ReadPasswordFromEnvironment();
    return true;
}

bool DockPlatform::AutoLogin()
{
    // Only the exact value "1" turns the switch on, so "true" or "yes" leave it off.
    return qEnvironmentVariable(kAutoLoginVariable) == QLatin1String("1");
}

bool DockPlatform::GoLive()
{
    return qEnvironmentVariable(kGoLiveVariable) == QLatin1String("1");
}

int DockPlatform::LiveSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue(kLiveSecondsVariable, &ok);
    // "45" gives 45, while "0", "-3", "abc" or an unset variable give 0.
    return ok && seconds > 0 ? seconds : 0;
}
