#pragma once

#include <QJsonObject>
#include <QString>

/// Where the host finds the platform: the five base addresses of the web API, the chat server list
/// (the Base64 server-list text) and an extra certificate authority to trust, plus the streamer's
/// account. Empty fields leave the settings as they are.
///
/// A platform file is a JSON object with the keys "base_url", "http_base_url", "download_base_url",
/// "beta_api_base_url", "statis_url", "chat_servers", "ca_file", "account" and "accel_address" (the
/// acceleration service's "address:port"); a relative "ca_file"
/// is taken relative to the file. "speed_test" is an object with the CDN speed tests' service
/// settings (see SpeedTestSettings). It may also hold "password", which is only read when the file
/// can be read by its owner alone (like an ssh key), so a password never sits in a file others can
/// read. The password never travels on the command line and is never logged.
struct PlatformTarget {
    QString baseUrl;         ///< web site, ends with "/"
    QString httpBaseUrl;     ///< API base, ends with "/"
    QString downloadBaseUrl; ///< tool-update host
    QString betaApiBaseUrl;  ///< beta API base
    QString statisUrl;       ///< statistics address with its fixed query
    QString chatServers;     ///< server-list text (fallback when the room answer has none)
    QString caFile;          ///< PEM file of certificate authorities to trust besides the system's
    QString accelAddress;    ///< acceleration service, "address:port"
    QString captchaHost;     ///< the captcha vendor's static-content host, "host[:port]"
    QJsonObject speedTest;  ///< the speed tests' service settings (SpeedTestSettings::Store's names)
    QString account;
    QString password;        ///< secret: from the environment or an owner-only platform file

    /// The environment variable that carries the password.
    static const char kPasswordVariable[]; ///< "VELMAR_PASSWORD"

    /// Fills the fields that are still empty from a platform file. False with `error` set when the
    /// file cannot be read or is not a JSON object.
    bool ReadFile(const QString& path, QString* error);
    /// Takes the password from the environment when it is set there (it wins over the file).
    void ReadPasswordFromEnvironment();
    /// True when any address, the server list, the CA file or the speed-test settings are set.
    bool HasAddresses() const;
};
