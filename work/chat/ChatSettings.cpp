/*
 * Defines the settings keys and reads each value from the current user's settings store. When a
 * stored value is missing or empty, it falls back on a default built into the library.
 */
#include "ChatSettings.h"

#include "DefaultDanmuServers_p.h"

#include "VelmarRegedits.h"

const char ChatSettings::kOrganization[] = "Velmar";
const char ChatSettings::kApplication[] = "Tool";
const char ChatSettings::kLoginSaltKey[] = "chat/login_salt";
const char ChatSettings::kServerListKey[] = "chat/servers";

namespace {

QString ReadSetting(const char* key)
{
    VelmarRegedits settings(QString::fromLatin1(ChatSettings::kApplication));
    return settings.value(QString::fromLatin1(key)).toString();
}

} // namespace

QString ChatSettings::DefaultLoginSalt()
{
    return QStringLiteral("Kp7#vQ2mX!rT9&zL4wN^bY6sD(eH3");
}

QString ChatSettings::LoginSalt()
{
    const QString value = ReadSetting(kLoginSaltKey);
    // An empty stored salt counts as absent, so the default is returned and callers never get an
    // empty salt.
    return value.isEmpty() ? DefaultLoginSalt() : value;
}

QString ChatSettings::DefaultServerListText()
{
    return QString::fromLatin1(kDefaultDanmuServers);
}

QString ChatSettings::ServerListText()
{
    const QString value = ReadSetting(kServerListKey);
    // As with the salt, an empty setting falls back on the library's stored list.
    return value.isEmpty() ? DefaultServerListText() : value;
}
