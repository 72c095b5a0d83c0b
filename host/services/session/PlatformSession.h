#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

struct PlatformTarget;

/// The host's link to the platform: from the streamer's account to running chat, the way the
/// broadcast host does it. Configure points the platform library at a platform (settings, trusted
/// CA), Login signs in through the platform's login call and hands the user object of the answer
/// to the shared store, the room data, gift list and chat credentials are fetched, and the chat
/// system is then started so that the plug-ins see real chat.
///
/// Every platform call is asynchronous: nothing here waits, and a caller's callback runs from its
/// event loop, never after the caller (its context object) is gone. GUI thread only.
class PlatformSession {
public:
    PlatformSession();
    ~PlatformSession();

    /// Writes the target's addresses and server list into the platform library's settings (the
    /// current user's settings folder, which the caller may have moved with QSettings::setPath),
    /// loads them into the shared store and adds the target's CA file to the certificate
    /// authorities of the default SSL configuration (verification stays on). Empty fields keep
    /// what the settings hold. False with `error` set when the CA file holds no certificate.
    static bool Configure(const PlatformTarget& target, QString* error);

    /// Signs in with the account and password (the platform's login call) and starts with the
    /// user object of the answer. `done(ok, error)`: `error` is the platform's message or the
    /// transport error, never the password.
    void Login(const QString& account, const QString& password, QObject* context,
               std::function<void(bool ok, const QString& error)> done);

    /// Signs in again during a show, after the token expired: the platform's login call, and only
    /// the new session token goes into the shared store. The room, the chat and the push are left
    /// as they run. `done(ok, error)` once, from the event loop, never after `context` is gone;
    /// `error` never holds the password.
    void Renew(const QString& account, const QString& password, QObject* context,
               std::function<void(bool ok, const QString& error)> done);

    /// The second half of Renew for a login answer got elsewhere (the login window signing in
    /// again, captcha included): when the answer is a success for the account already signed in,
    /// only its session token replaces the store's; true then. False with `error` (for the
    /// streamer) when the answer is no success, holds no token, or is another account's (whose
    /// token would not fit the room, chat and show that run). Logs its failure.
    static bool TakeRenewedToken(const QJsonObject& answer, QString* error);

    /// Hands the user object to the shared store, fetches the room, its gift list and the chat
    /// credentials (at once, each answer read as the blocking login would), then starts the chat
    /// system and calls `done(true)`. `done(false)` at once (from the event loop) when the object
    /// is empty. A failed fetch leaves what the store held, as the blocking login does. A new start
    /// or SignOut withdraws one still under way: its `done(false)` comes from the event loop. (Login
    /// likewise.) `context` and `done` may be null for a start nobody waits for.
    void StartWithUser(const QJsonObject& user, QObject* context, std::function<void(bool ok)> done);
    /// Reads a user object from a JSON file; false when it cannot be read or holds no object.
    /// Otherwise starts with it as StartWithUser does.
    bool StartWithUserFile(const QString& path, QObject* context, std::function<void(bool ok)> done);
    /// Whether a start (the room's data being fetched) is under way.
    bool Starting() const { return !loading_.isNull(); }
    /// Starts the chat system on what the shared store already holds.
    void StartChat();
    /// Stops the chat system if it runs.
    void StopChat();
    /// Stops the chat and forgets the session token: the next sign-in starts afresh. A start under
    /// way is withdrawn.
    void SignOut();

private:
    /// Ends the start under way, if any, without its callback.
    void Withdraw();

    /// Owns the calls of the start under way (their context): deleting it cancels them.
    QPointer<QObject> loading_;
    /// Tells the caller of the start under way that it was withdrawn.
    std::function<void()> withdrawn_;
};
