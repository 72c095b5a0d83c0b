#pragma once

#include "ChatSimFrame.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>

class QTcpServer;
class ChatSimSession;

/// How a simulated server answers "loginreq".
struct ChatSimLoginPolicy {
    bool answer = true;          ///< false: no "loginresp" at all
    int forced_result = -1;      ///< >= 0: answer with this result whatever the check says
    QString forced_msg;          ///< message of a forced answer
    /// When set (> 0 / not empty), the request must carry exactly these credentials.
    int expected_uid = 0;
    int expected_gid = 0;
    int expected_timestamp = 0;
    QString expected_sid;
};

/// A simulated chat server on loopback. Tests and the demo start one or several, give the client
/// their list (ServerList / ServerListText) and script the sessions. Kill() makes it vanish
/// mid-stream (listener closed, every connection reset); Listen() on the same port brings it back.
class ChatSimServer : public QObject {
    Q_OBJECT
public:
    explicit ChatSimServer(QObject* parent = nullptr);
    ~ChatSimServer() override;

    /// Listens on 127.0.0.1; port 0 picks a free port, or the last one after a Kill().
    bool Listen(quint16 port = 0);
    quint16 Port() const { return port_; }
    bool IsListening() const;

    /// Stops listening and resets every open connection.
    void Kill();
    /// As a crashed server process: stops listening and ends every open connection with a TCP
    /// reset (no orderly close, no logout). Listen() on the same port brings it back.
    void Crash();
    /// While refusing, connection attempts are rejected by the system (the port is not listened on).
    void SetRefusing(bool refusing);

    ChatSimLoginPolicy& LoginPolicy() { return login_policy_; }
    /// Operator name put into "blockusernotify" answers.
    void SetOperatorName(const QString& name) { operator_name_ = name; }
    QString OperatorName() const { return operator_name_; }
    /// While false, ban and release requests are recorded but not answered (a server that lost them).
    void SetAnswerBlocks(bool answer) { answer_blocks_ = answer; }
    bool AnswersBlocks() const { return answer_blocks_; }

    QList<ChatSimSession*> Sessions() const { return sessions_; }
    ChatSimSession* LastSession() const { return sessions_.isEmpty() ? nullptr : sessions_.last(); }
    int AcceptedCount() const { return sessions_.size(); }
    /// Sends to every open, logged-in session.
    void Broadcast(const QJsonObject& obj, ChatSimEncoding encoding = ChatSimEncoding::Plain);
    /// Broadcasts of this "cmdid" that reached at least one logged-in session (written to its
    /// socket): with one client, what the server sent it while it was connected.
    int Delivered(const QString& cmdid) const;

    /// {"ip", "port", "chatroom_id", "id"} of this server, as the room answer lists it.
    QJsonObject ServerEntry(int id) const;
    /// The list the client connects through, in order.
    static QJsonArray ServerList(const QList<ChatSimServer*>& servers);
    /// The same list in the room answer's text form (Base64 of {"list": [...]}, no padding).
    static QString ServerListText(const QList<ChatSimServer*>& servers);

    /// Base64 of the lowercase hex MD5 of uid, gid, salt and timestamp: the "ssid" a client must send.
    static QString ExpectedSignature(int uid, int gid, const QString& salt, int timestamp);

signals:
    void SessionOpened(ChatSimSession* session);
    void LoginChecked(ChatSimSession* session, bool accepted);
    void ChatLineReceived(ChatSimSession* session, const QString& content);
    void BlockRequested(ChatSimSession* session, const QJsonObject& request);
    void HeartbeatReceived(ChatSimSession* session);
    void FrameReceived(ChatSimSession* session, const ChatSimFrame& frame);

private:
    void HandleNewConnection();

    QTcpServer* listener_;
    quint16 port_ = 0;
    ChatSimLoginPolicy login_policy_;
    QString operator_name_ = QStringLiteral("房管小助手");
    bool answer_blocks_ = true;
    QList<ChatSimSession*> sessions_;
    QHash<QString, int> delivered_;
};
