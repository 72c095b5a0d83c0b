#pragma once

#include "ChatSimFrame.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QTcpSocket;
class ChatSimServer;

/// One client connection of a simulated chat server. It cuts the client's frames with the same
/// codec as the client, answers logins (checked against the login salt setting) and bans, counts
/// heartbeats, records everything received, and sends whatever a script asks for.
/// Owned by its server; it stays inspectable after the connection ended.
class ChatSimSession : public QObject {
    Q_OBJECT
public:
    ChatSimSession(QTcpSocket* socket, ChatSimServer* server);
    ~ChatSimSession() override;

    int Index() const { return index_; }            ///< 0 for the server's first connection, then 1, 2 ...
    bool IsOpen() const;
    bool LoggedIn() const { return logged_in_; }
    QJsonObject LoginRequest() const { return login_request_; }  ///< the last "loginreq" received
    int HeartbeatCount() const { return heartbeat_count_; }
    const QByteArray& ReceivedBytes() const { return received_bytes_; }  ///< the whole stream from the client
    const QList<ChatSimFrame>& ReceivedFrames() const { return frames_; }
    QList<ChatSimFrame> ReceivedFrames(const QString& cmdid) const;
    QStringList ChatLines() const { return chat_lines_; }

    // Script: everything is written at once unless said otherwise.
    void SendJson(const QJsonObject& obj, ChatSimEncoding encoding = ChatSimEncoding::Plain);
    /// All messages back to back in one write.
    void SendMerged(const QList<QJsonObject>& objects, ChatSimEncoding encoding = ChatSimEncoding::Plain);
    void SendRaw(const QByteArray& bytes);
    /// Writes `bytes` in pieces of the given sizes (the rest in a last piece), `gap_ms` apart, so
    /// that the client reads them separately. SplitWriteDone() follows the last piece.
    void SendSplit(const QByteArray& bytes, const QList<int>& pieces, int gap_ms = 30);
    /// Writes a stream of whole frames as a busy server does: bursts of whole frames of at most
    /// `burst_bytes` (at least one frame each), each burst handed to the system in its own send as
    /// soon as the previous ones were taken. BurstsDone() follows the last burst.
    void SendBursts(const QByteArray& frames, int burst_bytes);
    void SendError(int code, const QString& msg);
    /// Ends the connection at once (reset).
    void Drop();
    /// Ends the connection with a TCP reset the client sees at its next write (no orderly FIN).
    void Reset();

signals:
    void FrameReceived(const ChatSimFrame& frame);
    void HeartbeatReceived(int count);
    void LoginChecked(bool accepted);
    void ChatLineReceived(const QString& content);
    void BlockRequested(const QJsonObject& request);
    void LoggedOut();
    void SplitWriteDone();
    void BurstsDone();
    void Closed();

private:
    void HandleReadyRead();
    void HandleFrame(const ChatSimFrame& frame);
    void HandleLogin(const QJsonObject& request);
    void HandleBlock(const QJsonObject& request);
    void WriteNextPiece();
    void WriteNextBursts();

    QPointer<QTcpSocket> socket_;
    ChatSimServer* server_;
    int index_;
    QByteArray buffer_;
    QByteArray received_bytes_;
    QList<ChatSimFrame> frames_;
    QStringList chat_lines_;
    QJsonObject login_request_;
    bool logged_in_ = false;
    int heartbeat_count_ = 0;
    QList<QByteArray> pending_pieces_;
    int piece_gap_ms_ = 0;
    QByteArray burst_stream_;
    int burst_offset_ = 0;
    int burst_bytes_ = 0;
    bool bursting_ = false;         ///< inside WriteNextBursts (flush() reports bytesWritten at once)
    bool bursts_connected_ = false;
};
