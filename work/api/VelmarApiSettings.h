#pragma once

#include "velmar_work_export.h"

#include <QString>

/// The platform's addresses, kept in the tool's settings (VelmarRegedits(VelmarRegedits::kToolName))
/// so that a deployment, a test or the demo can point the kit at another platform. Each getter gives
/// the setting when it is present and not empty, else the built-in default under the reserved
/// ".invalid" domain.
class VELMAR_WORK_EXPORT VelmarApiSettings {
public:
    VelmarApiSettings() = delete;

    static const char kBaseUrlKey[];          ///< "api/base_url": web site, ends with "/"
    static const char kHttpBaseUrlKey[];      ///< "api/http_base_url": API base, ends with "/"
    static const char kDownloadBaseUrlKey[];  ///< "api/download_base_url": tool-update host, no trailing "/"
    static const char kBetaApiBaseUrlKey[];   ///< "api/beta_api_base_url": beta API base, path "/api/"
    static const char kStatisUrlKey[];        ///< "api/statis_url": statistics address with its fixed query

    static QString BaseUrl();
    static QString HttpBaseUrl();
    static QString DownloadBaseUrl();
    static QString BetaApiBaseUrl();
    static QString StatisUrl();

    /// Copies the first three into VelmarBaseDataCenter::base_url_, http_base_url_ and
    /// download_base_url_ (the library does this once when it is loaded; call it again after
    /// changing the settings).
    static void Load();
};
