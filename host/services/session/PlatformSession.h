#pragma once

#include <QJsonObject>
#include <QString>

struct PlatformTarget;

/// The host's link to the platform: from the streamer's account to running chat, the way the
/// broadcast host does it. Configure points the platform library at a platform (settings, trusted
/// CA), Login signs in through the platform's login call and hands the user object of the answer
/// to the shared store (room data, gift list and chat credentials are fetched from there), and
/// the chat system is then started so that the plug-ins see real chat.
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

    /// Signs in with the account and password (Http_Login; blocks in a nested event loop, so
    /// frames and chat go on) and starts with the user object of the answer. False with `error`
    /// set (the platform's message or the transport error, never the password).
    bool Login(const QString& account, const QString& password, QString* error);

    /// Hands the user object to the shared store and starts the chat system. False when the
    /// object is empty.
    bool StartWithUser(const QJsonObject& user);
    /// Reads a user object from a JSON file and starts with it.
    bool StartWithUserFile(const QString& path);
    /// Starts the chat system on what the shared store already holds.
    void StartChat();
    /// Stops the chat system if it runs.
    void StopChat();
    /// Stops the chat and forgets the session token: the next sign-in starts afresh.
    void SignOut();
};
