#pragma once

#include "Singleton.h"
#include "VelmarDanmuMessage.h"
#include "velmar_work_export.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>

class VelmarDanmuConnection;

/// The process's chat client, reached through Singleton<VelmarDanmuSystem>. It owns the connection
/// to the chat server (created by the first Start), turns received packets into the message classes
/// and emits one signal per kind, synchronously, with a message that lives only during the signal.
/// Socket errors, 20 undecodable packets, a stream past the size limit and server errors 51, 59,
/// 209 and 210 restart it on the next server of the list. Main thread only.
///
/// What is sent goes out at once while the connection is started, and is dropped otherwise, with
/// one exception: the publisher state (Danmu_SendPublisherState, "live 1" / "live 0"), which the
/// platform must hear. Sent while the chat is away (connecting, waiting for the login's answer, or
/// between a lost connection and the next) it waits, in order, and goes out right after the next
/// login, before anything sent from then on. Only the newest kMaxPendingStates wait; Stop (the
/// host ending the chat, at sign-out) forgets them. Chat lines, bans, stream reports and the
/// audience or server queries are not kept: by the time the chat is back they are stale, or asked
/// again, and the room manager reports a ban sent while away as failed.
class VELMAR_WORK_EXPORT VelmarDanmuSystem : public QObject, public Singleton<VelmarDanmuSystem> {
    Q_OBJECT
public:
    /// Pause between closing and starting again in ReStart.
    static constexpr int kRestartDelayMs = 200;
    /// Longest pause once whole passes over the server list failed.
    static constexpr int kMaxRestartDelayMs = 30000;
    /// Publisher states kept while the chat is away (the newest ones; see DanmuSend).
    static constexpr int kMaxPendingStates = 16;

    /// The pause before the next Start after `failedRestarts` restarts without a login in between,
    /// with `serverCount` servers in the list: kRestartDelayMs during the first pass over the list,
    /// then doubling with each further restart up to kMaxRestartDelayMs. `jitter` in [0, 1) takes
    /// up to a quarter off, so that many clients dropped at once do not come back in step.
    static int RestartDelayMs(int failedRestarts, int serverCount, double jitter);

    VelmarDanmuSystem();
    ~VelmarDanmuSystem() override;

    /// Creates the connection on first use, then connects to the next server of the list.
    void Start();
    /// Closes the connection (with logout) when it is started, and forgets the publisher states
    /// that wait for a login.
    void Stop();
    /// Stop, then Start after the pause of RestartDelayMs on a timer (the thread goes on): the next
    /// server is tried. Stop or Start in between cancels the pending start.
    void ReStart();
    /// The connection's stored state (0, 2 or 3), 0 without a connection.
    int GetStatus();

    /// The connection, null before the first Start. Owned by the chat system.
    VelmarDanmuConnection* Connection() const { return connection_; }

signals:
    void ReceiveChatMessage(Danmu_ChatMessage& msg);
    void ReceiveGiftMessage(Danmu_GiftMessage& msg);
    void ReceiveToolMessage(Danmu_ToolMessage& msg);
    void ReceiveUserCountMessage(Danmu_UserCountMessage& msg);
    void ReceiveFansLevelMessage(Danmu_FansLevelMessage& msg);
    void ReceiveFireworksMessage(Danmu_FireworksMessage& msg);
    void ReceiveRoomGuardMessage(Danmu_RoomGuardMessage& msg);
    void ReceiveLiveStatusMessage(Danmu_LiveStatusMessage& msg);
    void ReceiveGagMessage(Danmu_GagMessage& msg);
    void ReceiveErrorMessage(Danmu_ErrorMessage& msg);
    void ReceiveLoginRespMessage(Danmu_LoginRespMessage& msg);
    void ReceiveDispatchPublishMessage(Dispatch_PublishActMessage& msg);
    /// Every received kind without a class of its own, as the whole object.
    void ReceiveOtherMessage(QJsonObject msg);
    void UI_UpdateSetting();
    /// 0 closed, 1 connecting, 2 connected (login sent), 3 logged in.
    void StatusChange(int);
    void ConnectSendJson(int, ushort, QJsonObject);

public slots:
    /// Sends `msg` in a frame of `type` with the code of its "cmdid"; dropped while not started,
    /// except for a publisher state, which waits for the next login while the chat is away.
    void DanmuSend(int type, QJsonObject msg);
    /// Emits UI_UpdateSetting.
    void NeedUpdateSetting();

private slots:
    void HandleDanmu();
    void HandleErrorMsg(Danmu_ErrorMessage& msg);

private:
    struct PendingSend {
        int type;
        QJsonObject msg;
    };

    void Dispatch(const QJsonObject& obj);
    /// Closes the connection when it is started; what waits for a login stays.
    void Close();
    /// Writes one request through the connection.
    void Emit(int type, const QJsonObject& msg);
    /// The connection signalled `state`: a login sends what waited for it.
    void HandleConnectionState(int state);
    /// Whether `msg` must reach the platform even when sent while the chat is away.
    static bool MustArrive(const QJsonObject& msg);

    VelmarDanmuConnection* connection_ = nullptr;
    QTimer restart_timer_;
    int failed_restarts_ = 0; ///< restarts since the last successful login
    bool logged_in_ = false;  ///< the connection's last signalled state was 3 (logged in)
    QList<PendingSend> pending_; ///< publisher states waiting for a login, oldest first
    bool overflow_logged_ = false; ///< the dropping of waiting states was logged since the last login
};
