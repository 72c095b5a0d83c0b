#include "VelmarApiSettings.h"

#include "VelmarBaseDataCenter.h"
#include "VelmarRegedits.h"

const char VelmarApiSettings::kBaseUrlKey[] = "api/base_url";
const char VelmarApiSettings::kHttpBaseUrlKey[] = "api/http_base_url";
const char VelmarApiSettings::kDownloadBaseUrlKey[] = "api/download_base_url";
const char VelmarApiSettings::kBetaApiBaseUrlKey[] = "api/beta_api_base_url";
const char VelmarApiSettings::kStatisUrlKey[] = "api/statis_url";

namespace {

// Runs while the library is being loaded (the store's initial values), so it uses nothing but
// QSettings and literals.
QString ReadAddress(const char* key, const char* fallback)
{
    VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
    const QString value = settings.value(QString::fromLatin1(key)).toString();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

QString VelmarApiSettings::BaseUrl()
{
    return ReadAddress(kBaseUrlKey, "https://www.velmar.invalid/");
}

QString VelmarApiSettings::HttpBaseUrl()
{
    return ReadAddress(kHttpBaseUrlKey, "https://api.velmar.invalid/");
}

QString VelmarApiSettings::DownloadBaseUrl()
{
    return ReadAddress(kDownloadBaseUrlKey, "http://update.velmar.invalid");
}

QString VelmarApiSettings::BetaApiBaseUrl()
{
    return ReadAddress(kBetaApiBaseUrlKey, "https://beta.velmar.invalid/api/");
}

QString VelmarApiSettings::StatisUrl()
{
    return ReadAddress(kStatisUrlKey, "https://stat.velmar.invalid/?c=api&a=appLog&content=pc");
}

void VelmarApiSettings::Load()
{
    VelmarBaseDataCenter::base_url_ = BaseUrl();
    VelmarBaseDataCenter::http_base_url_ = HttpBaseUrl();
    VelmarBaseDataCenter::download_base_url_ = DownloadBaseUrl();
}
