#pragma once

#include "LiveOutput.h"
#include "LivePush.h"
#include "LiveSettings.h"

#include "HttpCall.h"
#include "VelmarRequest.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class KcpAgent;
class LiveClock;

/// One live show of the streamer's room, driving a LiveOutput:
///
///   Start(route): StartLive -> the push address (LivePush) -> the route (direct, the access point
///   of VidUda::RequestFastIp, or a local KcpAgent) -> output Start -> on Connected
///   Danmu_SendPublisherState(..., 1) and a Danmu_PublisherReport every 10 s.
///   A fault: a message (Problem and the log), then the output is started again after 1, 2, 4, 8,
///   16, 30, 30, ... s while the show is on (back to 1 s after 60 s on air). A refusal (the ingest
///   turned the publish down) asks the platform for a new key once. A new key refused as well is
///   tried again on the same back-off for kRefusalPatienceMs (an ingest restarting, or closed to
///   the room for a while, answers the same way as one that never will), then the show ends with
///   the ingest's message instead of asking again and again. When the
///   platform answers a new-key request with "not signed in" (the session token expired mid-show),
///   the show is not ended: SignInNeeded(answer) asks for a new sign-in, the session waits in
///   Reconnecting without timers, and SignedInAgain() asks for the key again.
///   Stop(): output Stop, Danmu_SendPublisherState(..., 0) when 1 was sent, StopLive; Idle once the
///   platform has answered StopLive (or its call failed). A StartLive still under way is answered
///   first: the platform never hears StopLive before the StartLive it ends.
///
/// Every platform call is asynchronous (VelmarHttpManager::Send): nothing here waits or runs an
/// event loop, and the session never opens a dialog. The calls of a show die with it, except
/// StopLive, which is sent on the HTTP engine's behalf so that the platform hears it even when the
/// session goes right after. GUI thread only. The stream key appears nowhere but in the address
/// handed to the output (and the output's StreamKey): messages and logs show "****".
class LiveSession : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Starting, Connecting, OnAir, Reconnecting, Stopping };
    Q_ENUM(State)

    /// Seconds before reconnect attempt `attempt` (0 the first): 1, 2, 4, 8, 16, then 30.
    static int BackoffSeconds(int attempt);
    static constexpr int kReportIntervalMs = 10000;
    /// On air this long, a show's next fault starts the back-off from 1 s again.
    static constexpr int kBackoffResetMs = 60000;
    /// How long, in back-off waits, a new key the ingest keeps refusing is tried before the show
    /// ends.
    static constexpr int kRefusalPatienceMs = 120000;

    /// How long ending a show may take: a StartLive under way and then StopLive, each within its
    /// 10 s time-out, and a margin. A bound for StopThen.
    static constexpr int kEndLimitMs = 25000;

    /// `output` and `clock` stay the caller's and must outlive the session; without a clock the
    /// session uses real timers.
    explicit LiveSession(LiveOutput* output, LiveClock* clock = nullptr, QObject* parent = nullptr);
    /// A session cannot wait for the platform as it goes: its owner ends the show first (StopThen).
    /// One still on is ended here without waiting: the output stops, the room hears state 0, a
    /// StartLive under way is withdrawn and StopLive goes out on the HTTP engine's behalf, reaching
    /// the platform as long as the program's event loop still runs.
    ~LiveSession() override;

    /// Goes live by `route`; does nothing unless Idle.
    void Start(LiveRoute route);
    /// Ends the show from any state; Idle once the platform has answered StopLive.
    void Stop();
    /// A new session token is in the shared store: a show waiting for it (SignInNeeded) asks the
    /// platform for its push key again. Does nothing otherwise.
    void SignedInAgain();
    /// Whether the show waits for the streamer to sign in again before it can get a new key.
    bool WaitsForSignIn() const { return awaiting_sign_in_; }
    /// Stop, then `done(ended)` once the show has ended on the platform (Idle, `ended` true) or
    /// `limitMs` passed on the session's clock (false), so a platform that never answers cannot
    /// keep a program from ending. `done` runs exactly once, from `context`'s event loop (never
    /// inside this call), and not at all when `context` is destroyed first.
    void StopThen(int limitMs, QObject* context, std::function<void(bool ended)> done);

    State GetState() const { return state_; }
    LiveRoute Route() const { return route_; }
    /// Where the output pushes, with the key masked; empty before the first push.
    QString ShownUrl() const { return LivePush::Shown(url_, push_.key); }

signals:
    void Progress(QString text);
    void StateChanged(LiveSession::State state);
    void Problem(QString text);
    /// The platform turned down a new-key request of a running show because the token expired;
    /// `answer` is the platform's (hand it to SessionWatch::HandleAnswer). The show goes on waiting.
    void SignInNeeded(const QJsonObject& answer);
    /// The tunnel agent's statistics line, every 5 s of a tunnelled push (see KcpAgent); it names
    /// the tunnel server's address and port, never the stream key.
    void TunnelStatistics(QString line);

private:
    void Begin(quint64 show);
    void HandleStartAnswer(quint64 show, const QJsonObject& answer);
    /// Sets up the route when it is due, then pushes.
    void Continue(quint64 show);
    void PickRoute(quint64 show);
    void HandleAccessPoint(const QString& accessPoint);
    /// The route stands: the shared store learns where the stream goes, and the push begins.
    void RouteReady(const QString& host, int port);
    void Push();
    void HandleConnected();
    void HandleFailed(QString reason, LiveOutput::Fault kind);
    /// The output's own reconnect after a drop (LiveOutput::Reconnecting).
    void HandleReconnecting(QString reason);
    /// Reconnecting because the output said so, not on the session's back-off.
    bool OutputReconnects() const { return output_reconnects_ && state_ == State::Reconnecting; }
    void Retry(const QString& why);
    void SendReport();
    void ReportAccelerated(int result);
    void SetState(State state);
    void Report(const QString& problem);
    void CancelTimers();
    /// Ends the tunnel (if any) on the release thread.
    void ReleaseAgent();
    /// Stop(); `tell` false ends the show without progress lines, leaving the last problem shown.
    void StopShow(bool tell);
    /// Sends `stop` (a StopLive built while the token was there); Idle when answered.
    void SendStopLive(const VelmarRequest& stop, quint64 show, bool tell);
    void EndPlatformShow(bool tell);

    LiveOutput* output_;
    std::unique_ptr<LiveClock> own_clock_;
    LiveClock* clock_;
    State state_ = State::Idle;
    LiveRoute route_ = LiveRoute::Tunnel;
    quint64 show_ = 0;          ///< bumped by Start and Stop: work of an older show does nothing
    bool live_asked_ = false;   ///< StartLive was issued in this show
    bool state_sent_ = false;   ///< Danmu_SendPublisherState(..., 1) was sent in this show
    bool need_key_ = true;      ///< the next attempt asks the platform for a push address first
    bool need_route_ = true;    ///< the next attempt sets up the route (access point, tunnel) first
    bool accel_pending_ = false;///< a push through an access point whose outcome is not reported yet
    bool output_reconnects_ = false; ///< the output's Reconnecting came; its Connected or Failed not yet
    bool awaiting_sign_in_ = false;  ///< a new key needs a new sign-in first (SignedInAgain)
    int attempt_ = 0;
    int refusals_ = 0; ///< refusals since the show started or last stayed on air kBackoffResetMs
    int refused_wait_ms_ = 0; ///< back-off waited after the new key's refusals (ms); reset with refusals_
    int retry_timer_ = 0, report_timer_ = 0, reset_timer_ = 0;
    QPointer<HttpCall> start_call_;    ///< StartLive under way (this session's)
    QPointer<QObject> route_call_;     ///< VidUda::RequestFastIp under way; deleting it cancels
    /// StopLive held back until the StartLive under way has been answered (or failed).
    std::function<void()> stop_after_start_;
    LivePush push_;
    QString url_;
    std::unique_ptr<KcpAgent> agent_;
    /// Stopping a tunnel lets its last packets out, pausing its thread for up to 0.6 s: that is done
    /// here, off the GUI thread, one at a time (waited for when the session goes).
    QThreadPool releases_;
    LiveOutputStats reported_;  ///< the counters at the last report
};
