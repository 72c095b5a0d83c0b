#pragma once

#include "DanmuStreamReader.h"
#include "velmar_work_export.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QTimer>

class QTcpSocket;
class VelmarDanmuSystem;
class Danmu_LoginRespMessage;

/// The TCP connection to one chat server at a time. Owned and driven by the chat system
/// (VelmarDanmuSystem): it opens a socket to the next server of VelmarBaseDataCenter::danmu_servers_,
/// logs in, sends heartbeats and frames, and cuts received bytes into JSON objects that it appends
/// to VelmarBaseDataCenter::danmu_packets_ before emitting MsgReady.
///
/// Signalled states: 0 closed, 1 connecting, 2 connected with the login sent, 3 logged in;
/// curr_state keeps only 2 and 3.
class VELMAR_WORK_EXPORT VelmarDanmuConnection : public QObject {
    Q_OBJECT
public:
    /// The heartbeat period the servers expect.
    static constexpr int kHeartbeatIntervalMs = 30000;
    /// Undecodable payloads after which every further one restarts the chat (next server).
    static constexpr int kParseFailuresBeforeRestart = 20;

    /// `system` is the owning chat system; null means Singleton<VelmarDanmuSystem>::Instance(true).
    explicit VelmarDanmuConnection(VelmarDanmuSystem* system = nullptr);
    ~VelmarDanmuConnection() override;

    /// Drops the current socket (without logout) and connects to the next server of the list;
    /// does nothing but the drop when the list is empty.
    void Connect();
    /// Stops the heartbeat, sends the logout and closes the socket.
    void Close();
    /// Writes one plain frame. Frame types other than 1000, 10000, 10004, 10031 and 10073 are
    /// logged and not sent; without a socket nothing happens.
    void WriteSocket(int type, ushort code, QByteArray data);

    /// Heartbeat period in milliseconds (kHeartbeatIntervalMs unless changed, e.g. by a test).
    void SetHeartbeatInterval(int msec);
    int HeartbeatInterval() const;

private:
    QTcpSocket* socket_ = nullptr;  ///< current socket, released with deleteLater()

public:
    int server_index = 0;        ///< connection attempts so far; picks the server (modulo the list size)

private:
    DanmuStreamReader reader_;   ///< the receive buffer: bytes not yet cut into frames

public:
    bool started = false;        ///< a socket was opened and Close has not run since
    int curr_state = 0;          ///< last stored state: 0 before the first connection, then 2 or 3
    int parse_fail_count = 0;    ///< payloads whose JSON could not be read, over the object's life

private:
    QMutex lock_;                ///< guards socket_ during connect, close, read and write
    QTimer heartbeat_timer_;
    VelmarDanmuSystem* system_;
    quint64 socket_serial_ = 0;  ///< changes with every socket, so that late errors of an old one are ignored

signals:
    void MsgReady();
    void StatusChange(int curr_state);

public slots:
    /// Logs the error and restarts the chat system, which moves on to the next server.
    void HandleScoketError(QAbstractSocket::SocketError err);
    /// Sends `obj` as compact JSON in one frame.
    void SendJson(int type, ushort code, QJsonObject obj);

private slots:
    void SendHeartbeat();
    void HandleConnected();
    void HandleReceive();
    void HandleLoginResp(Danmu_LoginRespMessage& msg);

private:
    void HandleSocketErrorOf(quint64 serial, QAbstractSocket::SocketError err, const QString& peer);
    void DropSocketLocked();
};
