#pragma once

// A simulated chat server on loopback with the process's chat system (Singleton<VelmarDanmuSystem>)
// logged in to it as streamer 501: chat lines and gifts sent by the server reach the plug-ins
// through the real connection. Every send waits until the chat system dispatched what was sent.

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class ChatSimServer;

namespace VelmarTest {

class ChatRig {
public:
    ChatRig();
    /// Stops the chat system, then the server.
    ~ChatRig();
    ChatRig(const ChatRig&) = delete;
    ChatRig& operator=(const ChatRig&) = delete;

    /// Starts the server and the chat system; true once the server accepted the login.
    bool Start();
    /// Logs the chat system in again (a new connection) with `sessionToken` as the streamer's
    /// session; true once the server accepted the login.
    bool LogInAgain(const QString& sessionToken);
    /// The last login request the server received (empty before any).
    QJsonObject LastLogin() const;

    /// One chat line with the sender's permission.
    bool Chat(const QString& nickname, const QString& content, int permission = 0);
    /// Chat lines (nickname, content), sent at once; waits for all of them.
    bool ChatMany(const QList<QPair<QString, QString>>& lines);
    /// Chat lines of one sender, sent at once; waits for all of them.
    bool ChatMany(const QStringList& contents, const QString& nickname = QStringLiteral("viewer"));
    /// One server message that the chat system dispatches as a gift.
    bool Gift(const QJsonObject& message);

    /// The simulated server, for callers that send on their own.
    ChatSimServer* Server() const { return server_.get(); }

private:
    std::unique_ptr<ChatSimServer> server_;
    int uid_ = 1000; ///< each line comes from a new viewer
};

} // namespace VelmarTest
