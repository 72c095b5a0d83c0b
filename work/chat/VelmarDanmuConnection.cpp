#include "VelmarDanmuConnection.h"

#include "ChatLog.h"
#include "DanmuFrameCodec.h"
#include "DanmuStreamReader.h"
#include "JsonReaders.h"
#include "QtCompat.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuAPI.h"
#include "VelmarDanmuRequests_p.h"
#include "VelmarDanmuMessage.h"
#include "VelmarDanmuSystem.h"

#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace {

/// Most bytes the socket takes from the system per read, so at most this much is framed between
/// two MsgReady; the rest waits in the system's socket buffer for the next read. A busy room then
/// goes through the packet queue in batches of some twenty messages whose objects are still in the
/// cache when the chat system dispatches and frees them. Reading megabytes at once (a backlog after
/// a stall) parses thousands of objects long before they are dispatched, and the cache misses and
/// allocator work that follow cost more than the parsing. Measured with bench_chat_receive: 4 KiB
/// is best, 8 KiB some 10% and 16 KiB some 20% slower per message, 32 KiB 50%, unlimited 2-3 times.
constexpr qint64 kSocketReadChunk = 4 * 1024;

bool IsSendableType(int type)
{
    return type == 1000 || type == 10000 || type == 10004 || type == 10031 || type == 10073;
}

/// The payload text for a log line, with the chat credentials masked.
QByteArray RedactedPayload(const QByteArray& data)
{
    QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject())
        return data;
    QJsonObject obj = doc.object();
    for (const QString& key : {QStringLiteral("sid"), QStringLiteral("ssid")}) {
        if (obj.contains(key))
            obj.insert(key, QStringLiteral("***"));
    }
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

} // namespace

VelmarDanmuConnection::VelmarDanmuConnection(VelmarDanmuSystem* system)
    : system_(system ? system : Singleton<VelmarDanmuSystem>::Instance(true))
{
    connect(system_, &VelmarDanmuSystem::ReceiveLoginRespMessage, this, &VelmarDanmuConnection::HandleLoginResp);
    connect(&heartbeat_timer_, &QTimer::timeout, this, &VelmarDanmuConnection::SendHeartbeat);
    heartbeat_timer_.setSingleShot(false);
    heartbeat_timer_.setInterval(kHeartbeatIntervalMs);
}

VelmarDanmuConnection::~VelmarDanmuConnection()
{
    Close();
}

void VelmarDanmuConnection::SetHeartbeatInterval(int msec)
{
    heartbeat_timer_.setInterval(msec);
}

int VelmarDanmuConnection::HeartbeatInterval() const
{
    return heartbeat_timer_.interval();
}

void VelmarDanmuConnection::DropSocketLocked()
{
    if (!socket_)
        return;
    // Disconnect first: nothing of the old socket may reach this object any more. A new serial
    // also turns away its errors already queued (one raised while Close flushed the logout, say).
    ++socket_serial_;
    socket_->disconnect();
    socket_->close();
    socket_->deleteLater();
    socket_ = nullptr;
}

void VelmarDanmuConnection::Connect()
{
    {
        QMutexLocker locker(&lock_);
        DropSocketLocked();

        const QJsonArray& servers = VelmarBaseDataCenter::danmu_servers_;
        if (servers.isEmpty())
            return;

        // Bytes left over from the previous stream can never start a frame of the new one.
        reader_.Reset();

        socket_ = new QTcpSocket();
        ++socket_serial_;
        connect(socket_, &QTcpSocket::connected, this, &VelmarDanmuConnection::HandleConnected);
        connect(socket_, &QTcpSocket::readyRead, this, &VelmarDanmuConnection::HandleReceive);
        connect(socket_, QtCompat::SocketError(), this, &VelmarDanmuConnection::HandleScoketError);

        const QJsonObject entry = servers.at(server_index % servers.size()).toObject();
        ++server_index;
        const QString ip = GetJsonString(entry, QStringLiteral("ip"), QString());
        const int port = GetJsonInt(entry, QStringLiteral("port"), -1);
        qCDebug(lcVelmarChat) << "connecting to" << ip << port;
        socket_->setProxy(QNetworkProxy());
        socket_->setReadBufferSize(kSocketReadChunk);
        socket_->connectToHost(ip, quint16(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    }
    // Signals go out with the lock released: a listener may send at once.
    emit StatusChange(1);
    started = true;
    heartbeat_timer_.start();
}

void VelmarDanmuConnection::Close()
{
    heartbeat_timer_.stop();
    // The logout goes through the owning chat system (not through a fresh instance while the
    // chat system is being released).
    if (system_)
        system_->DanmuSend(DanmuRequests::kLoginOutType, DanmuRequests::LoginOut());
    {
        QMutexLocker locker(&lock_);
        started = false;
        if (socket_)
            socket_->flush();  // the logout is on its way before the socket closes
        DropSocketLocked();
    }
    emit StatusChange(0);
}

void VelmarDanmuConnection::SendJson(int type, ushort code, QJsonObject obj)
{
    WriteSocket(type, code, QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

void VelmarDanmuConnection::WriteSocket(int type, ushort code, QByteArray data)
{
    QMutexLocker locker(&lock_);
    if (!socket_)
        return;
    if (!IsSendableType(type)) {
        LogChatLine("%s 类型错误，不能发送，type = %d, data = %s", "VelmarDanmuConnection::WriteSocket", type,
                    RedactedPayload(data).constData());
        return;
    }
    socket_->write(DanmuFrameCodec::Encode(quint16(type), code, data));
}

void VelmarDanmuConnection::SendHeartbeat()
{
    QMutexLocker locker(&lock_);
    if (!socket_)
        return;
    socket_->write(DanmuFrameCodec::EncodeHeartbeat());
}

void VelmarDanmuConnection::HandleConnected()
{
    VelmarDanmuAPI::Danmu_Login(false);
    curr_state = 2;
    emit StatusChange(2);
}

void VelmarDanmuConnection::HandleReceive()
{
    {
        QMutexLocker locker(&lock_);
        if (!socket_)
            return;
        // Read straight into the reader's buffer: its allocation is kept from read to read, so a
        // busy room does not allocate a fresh block for every read.
        const qint64 available = socket_->bytesAvailable();
        if (available > 0) {
            const int wanted = int(available);
            const qint64 got = socket_->read(reader_.PrepareAppend(wanted), wanted);
            reader_.CommitAppend(int(qMax<qint64>(got, 0)));
        }
    }

    for (;;) {
        const DanmuStreamReader::Step step = reader_.Next();
        if (step.verdict == DanmuStreamReader::Verdict::NeedMore)
            break;
        if (step.verdict == DanmuStreamReader::Verdict::Broken) {
            // A length past the limit means the stream is out of step or hostile: the reader has
            // dropped it all, and the chat moves to the next server.
            LogChatLine("%s 弹幕消息包长度超出上限，data_len = %u, raw_len = %u，自动重连",
                        "VelmarDanmuConnection::HandleReceive", step.head.data_len, step.head.raw_len);
            system_->ReStart();
            return;
        }
        if (step.verdict == DanmuStreamReader::Verdict::Frame) {
            QMutexLocker queue_locker(&VelmarBaseDataCenter::danmu_packets_mutex_);
            VelmarBaseDataCenter::danmu_packets_.append(step.object);
            continue;
        }
        // A skipped frame: the stream goes on after it.
        switch (step.reason) {
        case DanmuStreamReader::SkipReason::InflateError:
            LogChatLine("%s 消息包无法解压", "VelmarDanmuConnection::HandleReceive");
            break;
        case DanmuStreamReader::SkipReason::LengthMismatch:
            LogChatLine("%s 消息包解压失败", "VelmarDanmuConnection::HandleReceive");
            break;
        case DanmuStreamReader::SkipReason::None:  // a skip always has a reason
            break;
        case DanmuStreamReader::SkipReason::BadJson:
            LogChatLine("%s 弹幕消息包解析失败", "VelmarDanmuConnection::HandleReceive");
            ++parse_fail_count;
            if (parse_fail_count >= kParseFailuresBeforeRestart) {
                LogChatLine("%s 弹幕消息包解析失败超过%d次，自动重连", "VelmarDanmuConnection::HandleReceive",
                            parse_fail_count);
                reader_.Reset();
                system_->ReStart();
                return;
            }
            break;
        }
    }

    bool ready = false;
    {
        QMutexLocker queue_locker(&VelmarBaseDataCenter::danmu_packets_mutex_);
        ready = !VelmarBaseDataCenter::danmu_packets_.isEmpty();
    }
    if (ready)
        emit MsgReady();
}

void VelmarDanmuConnection::HandleLoginResp(Danmu_LoginRespMessage& msg)
{
    if (msg.result == 0) {
        curr_state = 3;
        emit StatusChange(3);
        return;
    }
    LogChatLine("%s 弹幕登录返回错误：结果id: %d %s", "VelmarDanmuConnection::HandleLoginResp", msg.result,
                msg.msg.toUtf8().constData());
    // A refused login is tried again on the chat system's back-off (the next server, growing
    // pauses up to its cap): a server that refuses for a while, as one restarting or overloaded
    // does, would otherwise leave the room without chat for the rest of the show.
    system_->ReStart();
}

void VelmarDanmuConnection::HandleScoketError(QAbstractSocket::SocketError err)
{
    auto* from = qobject_cast<QTcpSocket*>(sender());
    const quint64 serial = socket_serial_;
    if (from && from != socket_)
        return;  // an old socket: it no longer matters
    QString peer;
    if (from)
        peer = from->peerAddress().isNull() ? from->peerName() : from->peerAddress().toString();
    if (!lock_.tryLock()) {
        // Raised from inside a socket call of this object (connect, write): finish that first.
        QMetaObject::invokeMethod(
            this, [this, serial, err, peer] { HandleSocketErrorOf(serial, err, peer); }, Qt::QueuedConnection);
        return;
    }
    lock_.unlock();
    HandleSocketErrorOf(serial, err, peer);
}

void VelmarDanmuConnection::HandleSocketErrorOf(quint64 serial, QAbstractSocket::SocketError err, const QString& peer)
{
    if (serial != socket_serial_ || !started)
        return; // a socket dropped since, or a closed connection: nothing to restart
    LogChatLine("%s 弹幕Socket错误：结果id: %d，当前IP：%s", "VelmarDanmuConnection::HandleScoketError", int(err),
                peer.toUtf8().constData());
    qCDebug(lcVelmarChat) << err << " ip:" << peer;
    system_->ReStart();
}
