#pragma once

#include "velmar_work_export.h"

#include <QString>

/// The chat client's settings, kept under the product's key of the current user ("Velmar" /
/// "Tool": HKEY_CURRENT_USER\Software\Velmar\Tool on Windows, ~/.config/Velmar/Tool.conf elsewhere).
/// The platform simulator reads the same values, so both ends agree on the login salt.
class VELMAR_WORK_EXPORT ChatSettings {
public:
    static const char kOrganization[];      ///< "Velmar"
    static const char kApplication[];       ///< "Tool"
    static const char kLoginSaltKey[];      ///< "chat/login_salt"
    static const char kServerListKey[];     ///< "chat/servers"

    /// The salt of the login signature ("ssid"). Secret: never log or show it.
    static QString LoginSalt();
    /// The salt used when the setting is absent.
    static QString DefaultLoginSalt();

    /// The server list to fall back on, in the server-list text form: the setting when present and
    /// not empty, else the list stored in the library.
    static QString ServerListText();
    /// The list stored in the library.
    static QString DefaultServerListText();
};
