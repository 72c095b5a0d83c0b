/*
 * Reads and writes where the speed tests find their services, and the second network's test
 * credentials, in the tool's settings. Each getter passes its key and a built-in fallback to
 * VelmarRegedits::ToolText. Store copies the string members of a JSON object into the settings
 * under the matching keys, then syncs them once.
 */
#include "SpeedTestSettings.h"

#include "VelmarRegedits.h"

const char SpeedTestSettings::kDnToolsHostKey[] = "speedtest/dn_tools_host";
const char SpeedTestSettings::kDnTestDomainKey[] = "speedtest/dn_test_domain";
const char SpeedTestSettings::kDnCnameKey[] = "speedtest/dn_cname";
const char SpeedTestSettings::kWsQueryHostKey[] = "speedtest/ws_query_host";
const char SpeedTestSettings::kWsUploadDomainKey[] = "speedtest/ws_upload_domain";
const char SpeedTestSettings::kWsUploadPathKey[] = "speedtest/ws_upload_path";
const char SpeedTestSettings::kWsSecretKey[] = "speedtest/ws_secret";
const char SpeedTestSettings::kWsTimeKey[] = "speedtest/ws_time";

QString SpeedTestSettings::DnToolsHost()
{
    return VelmarRegedits::ToolText(kDnToolsHostKey, "dnstools.cdn-one.invalid");
}

QString SpeedTestSettings::DnTestDomain()
{
    return VelmarRegedits::ToolText(kDnTestDomainKey, "cdn-one.invalid");
}

QString SpeedTestSettings::DnCname()
{
    return VelmarRegedits::ToolText(kDnCnameKey, "upload.velmar.cdn-one.invalid");
}

QString SpeedTestSettings::WsQueryHost()
{
    return VelmarRegedits::ToolText(kWsQueryHostKey, "nodequery.cdn-two.invalid");
}

QString SpeedTestSettings::WsUploadDomain()
{
    return VelmarRegedits::ToolText(kWsUploadDomainKey, "upload.velmar.invalid");
}

QString SpeedTestSettings::WsUploadPath()
{
    return VelmarRegedits::ToolText(kWsUploadPathKey, "/live");
}

QString SpeedTestSettings::WsSecret()
{
    return VelmarRegedits::ToolText(kWsSecretKey, "6c3a032fcbbddf01d47c07d5cfa07fc2");
}

QString SpeedTestSettings::WsTime()
{
    return VelmarRegedits::ToolText(kWsTimeKey, "54577c90");
}

void SpeedTestSettings::Store(const QJsonObject& values)
{
    VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
    for (const char* key : {kDnToolsHostKey, kDnTestDomainKey, kDnCnameKey, kWsQueryHostKey, kWsUploadDomainKey,
                            kWsUploadPathKey, kWsSecretKey, kWsTimeKey}) {
        // sizeof("speedtest/") is 11 with the terminator, so mid(10) drops the ten-character
        // prefix: "speedtest/ws_time" gives "ws_time".
        const QString name = QString::fromLatin1(key).mid(int(sizeof("speedtest/")) - 1);
        const QJsonValue value = values.value(name);
        // A member that is absent, a number or null leaves the stored value as it was, so a
        // partial object updates only the keys it names.
        if (value.isString())
            settings.setValue(QString::fromLatin1(key), value.toString());
    }
    settings.sync();
}
