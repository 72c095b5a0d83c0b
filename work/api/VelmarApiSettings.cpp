/*
 * Resolves the platform's five addresses from the tool's settings, each falling back to a default
 * under the reserved ".invalid" domain. Load pushes three of them into shared VelmarBaseDataCenter
 * members, and the request builders read those members.
 */
#include "VelmarApiSettings.h"

#include "VelmarBaseDataCenter.h"
#include "VelmarRegedits.h"

const char VelmarApiSettings::kBaseUrlKey[] = "api/base_url";
const char VelmarApiSettings::kHttpBaseUrlKey[] = "api/http_base_url";
const char VelmarApiSettings::kDownloadBaseUrlKey[] = "api/download_base_url";
const char VelmarApiSettings::kBetaApiBaseUrlKey[] = "api/beta_api_base_url";
const char VelmarApiSettings::kStatisUrlKey[] = "api/statis_url";

QString VelmarApiSettings::BaseUrl()
{
    return VelmarRegedits::ToolText(kBaseUrlKey, "https://www.velmar.invalid/");
}

QString VelmarApiSettings::HttpBaseUrl()
{
    return VelmarRegedits::ToolText(kHttpBaseUrlKey, "https://api.velmar.invalid/");
}

QString VelmarApiSettings::DownloadBaseUrl()
{
    // There is no trailing slash: paths joined to this host begin with "/", as the game-capture
    // configuration path does.
    return VelmarRegedits::ToolText(kDownloadBaseUrlKey, "http://update.velmar.invalid");
}

QString VelmarApiSettings::BetaApiBaseUrl()
{
    // CheckVersion reads this getter directly on each call, so Load copies it nowhere.
    return VelmarRegedits::ToolText(kBetaApiBaseUrlKey, "https://beta.velmar.invalid/api/");
}

QString VelmarApiSettings::StatisUrl()
{
    // This value already carries a query, and DataStatis appends its fields with "&", so a
    // replacement must keep a "?" in it.
    return VelmarRegedits::ToolText(kStatisUrlKey, "https://stat.velmar.invalid/?c=api&a=appLog&content=pc");
}

// Request builders read these copies rather than the settings, so a changed setting reaches them
// only after this runs again.
void VelmarApiSettings::Load()
{
    VelmarBaseDataCenter::base_url_ = BaseUrl();
    VelmarBaseDataCenter::http_base_url_ = HttpBaseUrl();
    VelmarBaseDataCenter::download_base_url_ = DownloadBaseUrl();
}
