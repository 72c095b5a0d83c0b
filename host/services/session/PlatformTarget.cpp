#include "PlatformTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

const char PlatformTarget::kPasswordVariable[] = "VELMAR_PASSWORD";

namespace {

void Fill(QString& field, const QJsonObject& object, const char* key)
{
    if (field.isEmpty())
        field = object.value(QLatin1String(key)).toString();
}

/// Group and others may neither read nor write the file.
bool OwnerOnly(const QFileInfo& info)
{
    const QFileDevice::Permissions shared = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
    return (info.permissions() & shared) == 0;
}

} // namespace

bool PlatformTarget::ReadFile(const QString& path, QString* error)
{
    // Decided before a byte is read: a password is taken only from a file nobody else could read.
    const bool ownerOnly = OwnerOnly(QFileInfo(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the platform file ") + path;
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        *error = QStringLiteral("the platform file %1 is not a JSON object").arg(path);
        return false;
    }
    const QJsonObject object = doc.object();
    Fill(baseUrl, object, "base_url");
    Fill(httpBaseUrl, object, "http_base_url");
    Fill(downloadBaseUrl, object, "download_base_url");
    Fill(betaApiBaseUrl, object, "beta_api_base_url");
    Fill(statisUrl, object, "statis_url");
    Fill(chatServers, object, "chat_servers");
    Fill(account, object, "account");
    Fill(accelAddress, object, "accel_address");
    Fill(captchaHost, object, "captcha_host");
    if (speedTest.isEmpty())
        speedTest = object.value(QLatin1String("speed_test")).toObject();
    if (caFile.isEmpty()) {
        const QString ca = object.value(QLatin1String("ca_file")).toString();
        if (!ca.isEmpty())
            caFile = QFileInfo(path).dir().filePath(ca); // absolute paths stay as they are
    }
    if (password.isEmpty() && object.contains(QLatin1String("password")) && ownerOnly)
        password = object.value(QLatin1String("password")).toString();
    return true;
}

void PlatformTarget::ReadPasswordFromEnvironment()
{
    // VELMAR_PASSWORD: the account's password for a real platform, so that it need not lie in the
    // target file; it wins over the file's "password".
    const QString fromEnvironment = qEnvironmentVariable(kPasswordVariable);
    if (!fromEnvironment.isEmpty())
        password = fromEnvironment;
}

bool PlatformTarget::HasAddresses() const
{
    return !baseUrl.isEmpty() || !httpBaseUrl.isEmpty() || !downloadBaseUrl.isEmpty() || !betaApiBaseUrl.isEmpty()
        || !statisUrl.isEmpty() || !chatServers.isEmpty() || !caFile.isEmpty() || !speedTest.isEmpty()
        || !captchaHost.isEmpty();
}
