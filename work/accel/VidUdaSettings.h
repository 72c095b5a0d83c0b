#pragma once

#include "velmar_work_export.h"

#include <QString>

/// Where the acceleration service is and the service account's credentials, kept in the tool's
/// settings (VelmarRegedits(VelmarRegedits::kToolName)) so that an installation uses its own account
/// and a test or the demo can point the client at the simulated service. Each getter gives the
/// setting when it is present and not empty, else the built-in default.
///
/// The three credentials are secrets: they are never logged or traced, by this class or its users.
class VELMAR_WORK_EXPORT VidUdaSettings {
public:
    VidUdaSettings() = delete;

    static const char kAddressKey[];    ///< "accel/address": IPv4 address of the service, optionally ":port"
    static const char kAccountIdKey[];  ///< "accel/account_id": 32 lowercase hex digits
    static const char kAuthTokenKey[];  ///< "accel/auth_token": 32 lowercase hex digits
    static const char kAppIdKey[];      ///< "accel/app_id": 32 lowercase hex digits

    /// The service's address, put after "http://" (default: a reserved ".invalid" name, which fails fast).
    static QString Address();
    static QString AccountId();
    static QString AuthToken();
    static QString AppId();
};
