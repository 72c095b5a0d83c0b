#pragma once

#include "velmar_work_export.h"

#include <QJsonObject>
#include <QString>

/// Where the CDN speed tests find the two networks' services, kept in the tool's settings
/// (VelmarRegedits(VelmarRegedits::kToolName), group "speedtest") so that a deployment, a test or
/// the demo can point them elsewhere. Each getter gives the setting when it is present and not
/// empty, else the built-in default (outside host names under the reserved ".invalid" domain).
///
/// The second network's test secret is a credential: it is read from here only, never logged or
/// shown (the upload URL that carries it is never written out).
class VELMAR_WORK_EXPORT SpeedTestSettings {
public:
    SpeedTestSettings() = delete;

    static const char kDnToolsHostKey[];   ///< "speedtest/dn_tools_host": first network's DNS-tools host (port 8080)
    static const char kDnTestDomainKey[];  ///< "speedtest/dn_test_domain": domain the ten probes are named under
    static const char kDnCnameKey[];       ///< "speedtest/dn_cname": the platform's test CNAME at the first network
    static const char kWsQueryHostKey[];   ///< "speedtest/ws_query_host": second network's node-query host[:port]
    static const char kWsUploadDomainKey[];///< "speedtest/ws_upload_domain": platform's upload host name there
    static const char kWsUploadPathKey[];  ///< "speedtest/ws_upload_path": its path, starts with "/"
    static const char kWsSecretKey[];      ///< "speedtest/ws_secret": test secret issued by the network
    static const char kWsTimeKey[];        ///< "speedtest/ws_time": the wsTime issued with the secret

    static QString DnToolsHost();
    static QString DnTestDomain();
    static QString DnCname();
    static QString WsQueryHost();
    static QString WsUploadDomain();
    static QString WsUploadPath();
    static QString WsSecret();
    static QString WsTime();

    /// Stores the members of `values` whose names are the keys above without "speedtest/"
    /// ("dn_tools_host", ...); other members are ignored. For a platform file or the simulator's
    /// address file.
    static void Store(const QJsonObject& values);
};
