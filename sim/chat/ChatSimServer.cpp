/*
 * Runs a simulated chat server: a QTcpServer on localhost that wraps each accepted socket in a
 * ChatSimSession and re-emits the session's signals with the session attached. port_ keeps the
 * last bound port, so the server can listen again on that port after Kill, Crash or SetRefusing.
 * Broadcast sends one prebuilt frame to every open, logged-in session and counts the deliveries
 * per cmdid. ServerList and ServerListText describe a set of servers in the list form a client is
 * given.
 */
#include "ChatSimServer.h"

#include "ChatSimSession.h"
#include "ChatSimWire.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

ChatSimServer::ChatSimServer(QObject* parent)
    : QObject(parent)
    , listener_(new QTcpServer(this))
{
    connect(listener_, &QTcpServer::newConnection, this, &ChatSimServer::HandleNewConnection);
}

ChatSimServer::~ChatSimServer() = default;

bool ChatSimServer::Listen(quint16 port)
{
    // Already listening counts as success, and the port argument is then ignored.
    if (listener_->isListening())
        return true;
    // Port 0 reuses the last bound port, so a restarted server comes back on the port clients
    // already know.
    if (port == 0)
        port = port_;
    if (!listener_->listen(QHostAddress::LocalHost, port))
        return false;
    port_ = listener_->serverPort();
    return true;
}

bool ChatSimServer::IsListening() const
{
    return listener_->isListening();
}

void ChatSimServer::Kill()
{
    listener_->close();
    // Kill and Crash both close the listener and differ only in calling Drop or Reset on each
    // session. Sessions stay in sessions_ either way.
    for (ChatSimSession* session : qAsConst(sessions_))
        session->Drop();
}

void ChatSimServer::Crash()
{
    listener_->close();
    for (ChatSimSession* session : qAsConst(sessions_))
        session->Reset();
}

void ChatSimServer::SetRefusing(bool refusing)
{
    // Refusing only stops new connections. Existing sessions keep running.
    if (refusing)
        listener_->close();
    else
        Listen(port_);
}

void ChatSimServer::Broadcast(const QJsonObject& obj, ChatSimEncoding encoding)
{
    const QByteArray frame = ChatSimFrames::Frame(obj, encoding);
    // The count goes up once per broadcast, not once per session, and only if at least one session
    // received the frame. A missing cmdid is counted under the empty string.
    bool delivered = false;
    for (ChatSimSession* session : qAsConst(sessions_)) {
        if (session->IsOpen() && session->LoggedIn()) {
            session->SendRaw(frame);
            delivered = true;
        }
    }
    if (delivered)
        ++delivered_[obj.value(QLatin1String("cmdid")).toString()];
}

int ChatSimServer::Delivered(const QString& cmdid) const
{
    return delivered_.value(cmdid);
}

QJsonObject ChatSimServer::ServerEntry(int id) const
{
    // chatroom_id is 9000 plus the id: id 2 gives 9002.
    return QJsonObject{
        {QStringLiteral("ip"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("port"), int(port_)},
        {QStringLiteral("chatroom_id"), 9000 + id},
        {QStringLiteral("id"), id},
    };
}

QJsonArray ChatSimServer::ServerList(const QList<ChatSimServer*>& servers)
{
    QJsonArray list;
    // Ids are 1-based in list order.
    for (int i = 0; i < servers.size(); ++i)
        list.append(servers.at(i)->ServerEntry(i + 1));
    return list;
}

QString ChatSimServer::ServerListText(const QList<ChatSimServer*>& servers)
{
    const QJsonObject obj{{QStringLiteral("list"), ServerList(servers)}};
    // Base64 without trailing '=' padding.
    QByteArray text = QJsonDocument(obj).toJson(QJsonDocument::Compact).toBase64(QByteArray::OmitTrailingEquals);
    return QString::fromLatin1(text);
}

QString ChatSimServer::ExpectedSignature(int uid, int gid, const QString& salt, int timestamp)
{
    return ChatSimWire::LoginSignature(uid, gid, salt, timestamp);
}

void ChatSimServer::HandleNewConnection()
{
    // Drains every pending socket, because one newConnection signal can stand for several
    // connections. Sessions are parented to the server, so they are deleted with it.
    while (QTcpSocket* socket = listener_->nextPendingConnection()) {
        auto* session = new ChatSimSession(socket, this);
        sessions_.append(session);
        connect(session, &ChatSimSession::LoginChecked, this,
                [this, session](bool accepted) { emit LoginChecked(session, accepted); });
        connect(session, &ChatSimSession::ChatLineReceived, this,
                [this, session](const QString& content) { emit ChatLineReceived(session, content); });
        connect(session, &ChatSimSession::BlockRequested, this,
                [this, session](const QJsonObject& request) { emit BlockRequested(session, request); });
        connect(session, &ChatSimSession::HeartbeatReceived, this,
                [this, session](int) { emit HeartbeatReceived(session); });
        connect(session, &ChatSimSession::FrameReceived, this,
                [this, session](const ChatSimFrame& frame) { emit FrameReceived(session, frame); });
        emit SessionOpened(session);
    }
}
