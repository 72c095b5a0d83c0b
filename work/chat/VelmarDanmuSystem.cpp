/*
 * Runs the chat client on top of one VelmarDanmuConnection. Start creates and connects it, and the
 * connection's state changes drive logged_in_ and the flush of waiting publisher states.
 * HandleDanmu drains the packets queued in VelmarBaseDataCenter and turns each into a typed
 * signal. Failures go through ReStart, which closes and arms a single-shot timer whose timeout
 * calls Start, after a pause that grows once the server list has been tried through; a successful
 * login resets that count.
 */
#include "VelmarDanmuSystem.h"

#include "ChatFields.h"
#include "ChatLog.h"
#include "JsonReaders.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuConnection.h"
#include "VelmarDanmuMessageDefine.h"

#include <QRandomGenerator>

VelmarDanmuSystem::VelmarDanmuSystem()
{
    connect(this, &VelmarDanmuSystem::ReceiveErrorMessage, this, &VelmarDanmuSystem::HandleErrorMsg);
    // Only a login answer with result 0 resets the backoff; any other result leaves the count
    // growing.
    connect(this, &VelmarDanmuSystem::ReceiveLoginRespMessage, this, [this](Danmu_LoginRespMessage& msg) {
        if (msg.result == 0)
            failed_restarts_ = 0; // logged in: the next failure starts a fresh pass at full speed
    });
    restart_timer_.setSingleShot(true);
    // Each ReStart therefore schedules exactly one Start; starting the timer again replaces the
    // pending timeout.
    connect(&restart_timer_, &QTimer::timeout, this, &VelmarDanmuSystem::Start);
}

int VelmarDanmuSystem::RestartDelayMs(int failedRestarts, int serverCount, double jitter)
{
    // Example with 3 servers: failures 0 to 2 wait 200 ms. Failure 3 gives beyondPass 0 and 400
    // ms, and failure 4 gives 800 ms. From failure 10 on, 200 << 8 = 51200 is capped to 30000. A
    // jitter of 0.5 turns 400 into 350.
    const int beyondPass = failedRestarts - qMax(1, serverCount);
    if (beyondPass < 0)
        return kRestartDelayMs;
    // The shift stops at 20 so a long run of failures never shifts past the width of qint64.
    const qint64 doubled = qint64(kRestartDelayMs) << qMin(beyondPass + 1, 20);
    const qint64 capped = qMin<qint64>(doubled, kMaxRestartDelayMs);
    return int(capped - qint64(double(capped) * 0.25 * qBound(0.0, jitter, 0.999)));
}

VelmarDanmuSystem::~VelmarDanmuSystem()
{
    if (connection_ && connection_->started)
        connection_->Close();
    VelmarDanmuConnection* connection = connection_;
    connection_ = nullptr;  // nothing is sent through a connection being destroyed
    delete connection;
}

void VelmarDanmuSystem::Start()
{
    // A direct Start cancels a restart still pending, so the connection is not asked to connect
    // twice.
    restart_timer_.stop();
    if (!connection_) {
        connection_ = new VelmarDanmuConnection(this);
        connect(connection_, &VelmarDanmuConnection::MsgReady, this, &VelmarDanmuSystem::HandleDanmu);
        // Before the relay: what waited goes out ahead of whatever a listener sends on the login.
        connect(connection_, &VelmarDanmuConnection::StatusChange, this,
                [this](int state) { HandleConnectionState(state); });
        connect(connection_, &VelmarDanmuConnection::StatusChange, this, &VelmarDanmuSystem::StatusChange);
        connect(this, &VelmarDanmuSystem::ConnectSendJson, connection_, &VelmarDanmuConnection::SendJson);
    }
    connection_->Connect();
}

void VelmarDanmuSystem::Stop()
{
    Close();
    pending_.clear();
}

void VelmarDanmuSystem::Close()
{
    restart_timer_.stop();
    if (connection_ && connection_->started)
        connection_->Close();
}

void VelmarDanmuSystem::ReStart()
{
    Close();
    // Never a sleep: this is the thread that renders frames.
    const int delay = RestartDelayMs(failed_restarts_, VelmarBaseDataCenter::danmu_servers_.size(),
                                     QRandomGenerator::global()->generateDouble());
    // The count is raised after the delay is computed, so the first restart after a login uses a
    // count of 0.
    ++failed_restarts_;
    restart_timer_.start(delay);
}

int VelmarDanmuSystem::GetStatus()
{
    return connection_ ? connection_->curr_state : 0;
}

void VelmarDanmuSystem::DanmuSend(int type, QJsonObject msg)
{
    if (!connection_)
        return;
    if (MustArrive(msg)) {
        // Away but coming back (connecting, logging in, or a restart pending): it waits.
        const bool running = connection_->started || restart_timer_.isActive();
        if (!running)
            return;
        // While states still wait, a new one queues behind them even when logged in, which keeps
        // the publisher states in order.
        if (!logged_in_ || !pending_.isEmpty()) {
            if (pending_.size() >= kMaxPendingStates) {
                // With 16 already waiting, a 17th state drops the oldest and is appended last.
                pending_.removeFirst();
                if (!overflow_logged_) {
                    overflow_logged_ = true;
                    LogChatLine("%s 弹幕未连接，等待发送的推流状态超过%d条，丢弃最早的", "VelmarDanmuSystem::DanmuSend",
                                kMaxPendingStates);
                }
            }
            pending_.append(PendingSend{type, msg});
            return;
        }
    }
    if (!connection_->started)
        return;
    Emit(type, msg);
}

void VelmarDanmuSystem::Emit(int type, const QJsonObject& msg)
{
    const QString cmdid = GetJsonString(msg, QStringLiteral("cmdid"), QString());
    // A cmdid missing from the table goes out with kUnknownCode in the header.
    const ushort code = Singleton<VelmarDanmuMessageDefine>::Instance(true)->GetCode(cmdid);
    emit ConnectSendJson(type, code, msg);
}

void VelmarDanmuSystem::HandleConnectionState(int state)
{
    // Any state other than 3, a drop to 0 or 1 included, makes later publisher states wait again.
    logged_in_ = state == 3;
    if (!logged_in_)
        return;
    overflow_logged_ = false;
    QList<PendingSend> waiting;
    // The list is moved out first, so states that cannot go now are re-appended to an empty
    // pending_ in their old order.
    waiting.swap(pending_);
    for (const PendingSend& send : qAsConst(waiting)) {
        if (!connection_ || !connection_->started || !logged_in_) {
            // The connection went while sending (a write error restarts it): the rest waits again.
            pending_.append(send);
            continue;
        }
        Emit(send.type, send.msg);
    }
}

bool VelmarDanmuSystem::MustArrive(const QJsonObject& msg)
{
    // Only an authorReq whose nested data object has the cmdid PublisherPushState qualifies; a
    // missing data object reads as empty and fails.
    return GetJsonString(msg, QStringLiteral("cmdid"), QString()) == QLatin1String("authorReq")
           && GetJsonString(GetJsonObject(msg, QStringLiteral("data"), QJsonObject()), QStringLiteral("cmdid"),
                            QString())
                  == QLatin1String("PublisherPushState");
}

void VelmarDanmuSystem::NeedUpdateSetting()
{
    emit UI_UpdateSetting();
}

void VelmarDanmuSystem::HandleDanmu()
{
    QList<QJsonObject> packets;
    {
        QMutexLocker locker(&VelmarBaseDataCenter::danmu_packets_mutex_);
        // The packets are swapped under the lock and dispatched after it is released, so signal
        // handlers never run while holding the mutex the producer also takes.
        packets.swap(VelmarBaseDataCenter::danmu_packets_);
    }
    for (const QJsonObject& obj : qAsConst(packets))
        Dispatch(obj);
}

void VelmarDanmuSystem::Dispatch(const QJsonObject& obj)
{
    // The kind is compared where the object keeps it: one QString less per message.
    QLatin1String cmdid;
    QByteArray copy;
    // A packet without a text cmdid is dropped without any signal.
    if (!ChatFields::TextOf(obj, QLatin1String("cmdid"), &cmdid, &copy))
        return;

    if (cmdid == QLatin1String("chatmessage")) {
        Danmu_ChatMessage msg(obj);
        emit ReceiveChatMessage(msg);
    } else if (cmdid == QLatin1String("Gift.Display") || cmdid == QLatin1String("Prop.Display")) {
        Danmu_GiftMessage msg(obj);
        emit ReceiveGiftMessage(msg);
    } else if (cmdid == QLatin1String("toolmsg")) {
        // consumed without a listener
    } else if (cmdid == QLatin1String("getuc")) {
        Danmu_UserCountMessage msg(obj);
        emit ReceiveUserCountMessage(msg);
    } else if (cmdid == QLatin1String("notefanslevel")) {
        Danmu_FansLevelMessage msg(obj);
        emit ReceiveFansLevelMessage(msg);
    } else if (cmdid == QLatin1String("firebro")) {
        Danmu_FireworksMessage msg(obj);
        emit ReceiveFireworksMessage(msg);
    } else if (cmdid == QLatin1String("roomguard")) {
        Danmu_RoomGuardMessage msg(obj);
        emit ReceiveRoomGuardMessage(msg);
    } else if (cmdid == QLatin1String("live")) {
        Danmu_LiveStatusMessage msg(obj);
        emit ReceiveLiveStatusMessage(msg);
    } else if (cmdid == QLatin1String("blockusernotify")) {
        Danmu_GagMessage msg(obj);
        emit ReceiveGagMessage(msg);
    } else if (cmdid == QLatin1String("error")) {
        Danmu_ErrorMessage msg(obj);
        emit ReceiveErrorMessage(msg);
    } else if (cmdid == QLatin1String("loginresp")) {
        Danmu_LoginRespMessage msg(obj);
        emit ReceiveLoginRespMessage(msg);
    } else if (cmdid == QLatin1String("PublisherAct")) {
        Dispatch_PublishActMessage msg(obj);
        emit ReceiveDispatchPublishMessage(msg);
    } else {
        emit ReceiveOtherMessage(obj);
    }
}

void VelmarDanmuSystem::HandleErrorMsg(Danmu_ErrorMessage& msg)
{
    // An error object with code 0 is not treated as a failure.
    if (msg.code == 0)
        return;
    LogChatLine("%s 弹幕服务器返回错误，%d，%s", "VelmarDanmuSystem::HandleErrorMsg", msg.code,
                msg.msg.toUtf8().constData());
    // Codes 51, 59, 209 and 210 retry with backoff. Any other non-zero code stops the chat and
    // drops the waiting publisher states until something calls Start again.
    switch (msg.code) {
    case 51:
    case 59:
    case 209:
    case 210:
        ReStart();
        break;
    default:
        LogChatLine("弹幕系统不再自动重连");
        Stop();
        break;
    }
}
