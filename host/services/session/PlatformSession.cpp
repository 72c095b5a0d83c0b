#include "PlatformSession.h"

#include "CaptchaSettings.h"

#include "ChatSettings.h"
#include "HostLog.h"
#include "SslTrust.h"
#include "SpeedTestSettings.h"
#include "JsonReaders.h"
#include "PlatformTarget.h"
#include "VelmarApiSettings.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"
#include "VelmarHttpAPI.h"
#include "VelmarRegedits.h"
#include "VidUdaSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>

PlatformSession::PlatformSession() = default;

PlatformSession::~PlatformSession()
{
    StopChat();
}

bool PlatformSession::Configure(const PlatformTarget& target, QString* error)
{
    {
        VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
        const auto put = [&settings](const char* key, const QString& value) {
            if (!value.isEmpty())
                settings.setValue(QLatin1String(key), value);
        };
        put(VelmarApiSettings::kBaseUrlKey, target.baseUrl);
        put(VelmarApiSettings::kHttpBaseUrlKey, target.httpBaseUrl);
        put(VelmarApiSettings::kDownloadBaseUrlKey, target.downloadBaseUrl);
        put(VelmarApiSettings::kBetaApiBaseUrlKey, target.betaApiBaseUrl);
        put(VelmarApiSettings::kStatisUrlKey, target.statisUrl);
        put(ChatSettings::kServerListKey, target.chatServers);
        put(VidUdaSettings::kAddressKey, target.accelAddress);
        put(CaptchaSettings::kStaticHostKey, target.captchaHost);
        settings.sync();
    }
    VelmarApiSettings::Load();
    if (!target.speedTest.isEmpty())
        SpeedTestSettings::Store(target.speedTest);
    if (target.caFile.isEmpty())
        return true;

    const QList<QSslCertificate> added = QSslCertificate::fromPath(target.caFile, QSsl::Pem);
    if (added.isEmpty()) {
        *error = QStringLiteral("no certificate in the CA file ") + target.caFile;
        HostLogFailure("PlatformSession::Configure no certificate in %s", qUtf8Printable(target.caFile));
        return false;
    }
    AddTrustedCertificates(added);
    return true;
}

bool PlatformSession::Login(const QString& account, const QString& password, QString* error)
{
    if (account.isEmpty() || password.isEmpty()) {
        *error = account.isEmpty() ? QStringLiteral("no account to sign in with")
                                   : QStringLiteral("no password (set %1)").arg(QLatin1String(PlatformTarget::kPasswordVariable));
        return false;
    }
    const QJsonObject answer = VelmarHttpAPI::Http_Login(account, password);
    const int code = GetJsonInt(answer, QStringLiteral("code"), -1);
    if (code != 0) {
        const int transport = GetJsonInt(answer, QStringLiteral("error"), -1);
        *error = transport >= 0
            ? QStringLiteral("the login request failed (network error %1)").arg(transport)
            : QStringLiteral("the platform refused the login (code %1: %2)")
                  .arg(code)
                  .arg(GetJsonString(answer, QStringLiteral("message"), QString()));
        HostLogFailure("PlatformSession::Login %s", qUtf8Printable(*error));
        return false;
    }
    return StartWithUser(GetJsonObject(answer, QStringLiteral("data"), QJsonObject()));
}

bool PlatformSession::StartWithUser(const QJsonObject& user)
{
    if (user.isEmpty()) {
        HostLogFailure("PlatformSession::StartWithUser no user object");
        return false;
    }
    VelmarBaseDataCenter::HandleLoginJson(user);
    StartChat();
    return true;
}

bool PlatformSession::StartWithUserFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        HostLogFailure("PlatformSession::StartWithUserFile cannot read %s", qUtf8Printable(path));
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return StartWithUser(doc.object());
}

void PlatformSession::StartChat()
{
    Singleton<VelmarDanmuSystem>::Instance(true)->Start();
}

void PlatformSession::StopChat()
{
    if (VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false))
        chat->Stop();
}

void PlatformSession::SignOut()
{
    StopChat();
    VelmarBaseDataCenter::token_.clear();
}
