/*
 * Points the platform client at a target (stored URLs, speed test, extra CA certificates) and
 * starts a streamer's session: a login answer or a given user object is stored, the room's data
 * fetched in parallel, then the chat started. One start at a time is tracked by loading_, the
 * parent of its HTTP calls, and withdrawn_, the caller's failure callback; Withdraw cancels both,
 * and Login and StartWithUser call it first. Login and StartWithUser report back through callbacks
 * queued on the event loop, guarded by a QPointer to the caller's context object; Renew swaps only
 * the token and leaves any start alone.
 */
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
#include "VelmarHttpManager.h"
#include "VelmarRegedits.h"
#include "VidUdaSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QTimer>

namespace {

/// The room's data still to come for one start; when the last answer is in, the chat starts.
struct Pending {
    // Answers still outstanding; whenDone runs once, when the last one arrives. Each request
    // callback holds the struct through a shared_ptr, so it lives until the last callback.
    int answers = 0;
    std::function<void()> whenDone;
    void Arrived()
    {
        // With answers = 3, the third Arrived brings the count to 0 and runs whenDone.
        if (--answers == 0 && whenDone)
            whenDone();
    }
};

} // namespace

PlatformSession::PlatformSession() = default;

PlatformSession::~PlatformSession()
{
    // Deleted at once, not later, which also takes its child calls with it; then the chat is
    // stopped.
    delete loading_.data(); // no callback can be running: the session is going
    StopChat();
}

void PlatformSession::Withdraw()
{
    // Whoever waits for the start hears that it ended, from the event loop.
    if (std::function<void()> tell = std::move(withdrawn_)) {
        withdrawn_ = nullptr;
        QTimer::singleShot(0, tell);
    }
    // No start is in flight: nothing more to cancel.
    if (!loading_)
        return;
    // Its calls are cancelled now (no callback of theirs runs from here on); the object goes from
    // the event loop, since one of its calls may be the caller of this very function.
    for (HttpCall* call : loading_->findChildren<HttpCall*>(QString(), Qt::FindDirectChildrenOnly))
        call->Cancel();
    loading_->deleteLater();
    loading_.clear();
}

bool PlatformSession::Configure(const PlatformTarget& target, QString* error)
{
    {
        VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
        // Empty target fields leave the stored value as it was.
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
        // The inner block ends the settings object before VelmarApiSettings::Load reads the
        // settings again.
        settings.sync();
    }
    VelmarApiSettings::Load();
    if (!target.speedTest.isEmpty())
        SpeedTestSettings::Store(target.speedTest);
    // Without a CA file the configuration is complete.
    if (target.caFile.isEmpty())
        return true;

    // An empty list means the file is missing or holds no PEM certificate; the target is refused
    // with an error.
    const QList<QSslCertificate> added = QSslCertificate::fromPath(target.caFile, QSsl::Pem);
    if (added.isEmpty()) {
        *error = QStringLiteral("no certificate in the CA file ") + target.caFile;
        HostLogFailure("PlatformSession::Configure no certificate in %s", qUtf8Printable(target.caFile));
        return false;
    }
    AddTrustedCertificates(added);
    return true;
}

void PlatformSession::Login(const QString& account, const QString& password, QObject* context,
                            std::function<void(bool ok, const QString& error)> done)
{
    Withdraw();
    QPointer<QObject> caller(context);
    // Failure is queued on the caller, so it too arrives from the event loop; the inner check
    // covers a caller destroyed in between.
    const auto fail = [caller, done](const QString& error) {
        // From the event loop, as every other end of this call.
        if (caller)
            QMetaObject::invokeMethod(
                caller.data(), [caller, done, error] { if (caller && done) done(false, error); }, Qt::QueuedConnection);
    };
    if (account.isEmpty() || password.isEmpty()) {
        fail(account.isEmpty() ? QStringLiteral("no account to sign in with")
                               : QStringLiteral("no password (set %1)").arg(QLatin1String(PlatformTarget::kPasswordVariable)));
        return;
    }
    // loading_ has no parent: it is freed by Withdraw, by whenDone or by the destructor.
    loading_ = new QObject;
    withdrawn_ = [caller, done] {
        if (caller && done)
            done(false, QStringLiteral("the sign-in was withdrawn"));
    };
    VelmarHttpManager::Send(
        VelmarHttpAPI::Requests::Login(account, password), loading_, [this, caller, done](const QJsonObject& answer) {
            // Cleared first, so the Withdraw below and the one in StartWithUser report no second
            // failure.
            withdrawn_ = nullptr; // this call ends here, one way or the other
            const int code = GetJsonInt(answer, QStringLiteral("code"), -1);
            if (code != 0) {
                const int transport = GetJsonInt(answer, QStringLiteral("error"), -1);
                // A transport error number of 0 or more means the request never got a platform
                // answer; otherwise the platform's code and message are reported, for example
                // "code 5: …".
                const QString error = transport >= 0
                    ? QStringLiteral("the login request failed (network error %1)").arg(transport)
                    : QStringLiteral("the platform refused the login (code %1: %2)")
                          .arg(code)
                          .arg(GetJsonString(answer, QStringLiteral("message"), QString()));
                HostLogFailure("PlatformSession::Login %s", qUtf8Printable(error));
                // This runs inside one of loading_'s calls, hence Withdraw's deleteLater rather
                // than a delete.
                Withdraw();
                if (caller && done)
                    done(false, error);
                return;
            }
            // StartWithUser withdraws this login's loading_ and creates its own for the room's
            // data.
            StartWithUser(GetJsonObject(answer, QStringLiteral("data"), QJsonObject()), caller,
                          [caller, done](bool ok) {
                              if (caller && done)
                                  done(ok, ok ? QString() : QStringLiteral("the platform's answer holds no user"));
                          });
        });
}

void PlatformSession::Renew(const QString& account, const QString& password, QObject* context,
                            std::function<void(bool ok, const QString& error)> done)
{
    // A renewal neither withdraws nor uses loading_; its call lives on the caller's context, so a
    // start under way is left alone.
    QPointer<QObject> caller(context);
    if (account.isEmpty() || password.isEmpty()) {
        QMetaObject::invokeMethod(
            context, [caller, done] { if (caller && done) done(false, QStringLiteral("no account or password to sign in with")); },
            Qt::QueuedConnection);
        return;
    }
    VelmarHttpManager::Send(VelmarHttpAPI::Requests::Login(account, password), context,
                            [done](const QJsonObject& answer) {
                                QString error;
                                // TakeRenewedToken logs any failure itself.
                                const bool ok = TakeRenewedToken(answer, &error);
                                if (done)
                                    done(ok, error);
                            });
}

bool PlatformSession::TakeRenewedToken(const QJsonObject& answer, QString* error)
{
    const QJsonObject user = GetJsonObject(answer, QStringLiteral("data"), QJsonObject());
    const QString token = GetJsonString(user, QStringLiteral("token"), QString());
    QString why;
    // Both a refused answer and a success without a token count as a failure.
    if (GetJsonInt(answer, QStringLiteral("code"), -1) != 0 || token.isEmpty()) {
        const int transport = GetJsonInt(answer, QStringLiteral("error"), -1);
        why = transport >= 0 ? QStringLiteral("the login request failed (network error %1)").arg(transport)
                             : QStringLiteral("the platform refused the login (code %1: %2)")
                                   .arg(GetJsonInt(answer, QStringLiteral("code"), -1))
                                   .arg(GetJsonString(answer, QStringLiteral("message"), QString()));
    } else if (VelmarBaseDataCenter::uid_ > 0 && GetJsonInt(user, QStringLiteral("uid"), -1) != VelmarBaseDataCenter::uid_) {
        why = QStringLiteral("signed in as another account (uid %1); the show runs for uid %2")
                  .arg(GetJsonInt(user, QStringLiteral("uid"), -1))
                  .arg(VelmarBaseDataCenter::uid_);
    }
    if (!why.isEmpty()) {
        HostLogFailure("PlatformSession::Renew %s", qUtf8Printable(why));
        if (error)
            *error = why;
        return false;
    }
    // Only the token changes; room, user and chat stay as they were.
    VelmarBaseDataCenter::token_ = token;
    return true;
}

void PlatformSession::StartWithUser(const QJsonObject& user, QObject* context, std::function<void(bool ok)> done)
{
    Withdraw();
    QPointer<QObject> caller(context);
    if (user.isEmpty()) {
        HostLogFailure("PlatformSession::StartWithUser no user object");
        // An empty user also fails from the event loop, and nothing else is touched.
        if (caller)
            QMetaObject::invokeMethod(
                caller.data(), [caller, done] { if (caller && done) done(false); }, Qt::QueuedConnection);
        return;
    }
    // The user is stored before the counts below read room_id_ and uid_.
    VelmarBaseDataCenter::StoreLoginUser(user);
    using D = VelmarBaseDataCenter;
    // The local pointer lets whenDone tell whether loading_ is still this start.
    QObject* loading = new QObject;
    loading_ = loading;
    withdrawn_ = [caller, done] {
        if (caller && done)
            done(false);
    };
    auto pending = std::make_shared<Pending>();
    pending->whenDone = [this, loading, caller, done] {
        // A newer start that replaced loading_ keeps its own state and callback.
        if (loading_ == loading) {
            loading_.clear();
            withdrawn_ = nullptr;
        }
        loading->deleteLater();
        StartChat();
        if (caller && done)
            done(true);
    };
    // The same three requests as the blocking login, sent at once; each answer goes to the handler
    // the blocking login hands it to.
    pending->answers = (D::room_id_ != 0 ? 2 : 0) + (D::uid_ != 0 ? 1 : 0) + 1;
    if (D::room_id_ != 0) {
        VelmarHttpManager::Send(VelmarHttpAPI::Requests::GetRoomInfo_WithRoomId(D::room_id_), loading,
                                [pending](const QJsonObject& answer) {
                                    D::HandleRoomJson(answer);
                                    pending->Arrived();
                                });
        VelmarHttpManager::Send(VelmarHttpAPI::Requests::GetRoomGiftList(D::room_id_), loading,
                                [pending](const QJsonObject& answer) {
                                    D::HandleGiftListJson(answer);
                                    pending->Arrived();
                                });
    }
    if (D::uid_ != 0) {
        VelmarHttpManager::Send(VelmarHttpAPI::Requests::GetRoomDanmuInfo(D::uid_), loading,
                                [pending](const QJsonObject& answer) {
                                    D::HandleDanmuInfoJson(answer);
                                    pending->Arrived();
                                });
    }
    // The count's own share, so that a start with nothing to fetch also ends from the event loop.
    QMetaObject::invokeMethod(loading, [pending] { pending->Arrived(); }, Qt::QueuedConnection);
}

bool PlatformSession::StartWithUserFile(const QString& path, QObject* context, std::function<void(bool ok)> done)
{
    QFile file(path);
    // File failures return false at once and never call done.
    if (!file.open(QIODevice::ReadOnly)) {
        HostLogFailure("PlatformSession::StartWithUserFile cannot read %s", qUtf8Printable(path));
        return false;
    }
    // Text that is not JSON, or not an object, parses to an empty object.
    const QJsonObject user = QJsonDocument::fromJson(file.readAll()).object();
    if (user.isEmpty()) {
        HostLogFailure("PlatformSession::StartWithUserFile no user object in %s", qUtf8Printable(path));
        return false;
    }
    StartWithUser(user, context, std::move(done));
    return true;
}

void PlatformSession::StartChat()
{
    // Instance(true) here may create the chat; StopChat asks with false and stops only an instance
    // it gets back.
    Singleton<VelmarDanmuSystem>::Instance(true)->Start();
}

void PlatformSession::StopChat()
{
    if (VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false))
        chat->Stop();
}

void PlatformSession::SignOut()
{
    // A start in flight is withdrawn and the chat stopped before the token is cleared; the stored
    // user and room data remain.
    Withdraw();
    StopChat();
    VelmarBaseDataCenter::token_.clear();
}
