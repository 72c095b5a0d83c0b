#pragma once

#include <QJsonObject>
#include <QString>

/// The host's link to the platform: from a logged-in user to running chat.
///
/// The login itself (account and password against the platform's login call) belongs here as
/// well and is not done yet; a caller that has a user object (the "user" of a login answer)
/// hands it to StartWithUser, which fills the shared store and starts the chat system so the
/// plug-ins see real chat.
class PlatformSession {
public:
    PlatformSession();
    ~PlatformSession();

    /// Hands the user object to the shared store (room data, gift list and chat credentials are
    /// fetched from there) and starts the chat system. False when the object is empty.
    bool StartWithUser(const QJsonObject& user);
    /// Reads a user object from a JSON file and starts with it.
    bool StartWithUserFile(const QString& path);
    /// Starts the chat system on what the shared store already holds.
    void StartChat();
    /// Stops the chat system if it runs.
    void StopChat();
};
