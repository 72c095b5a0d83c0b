#pragma once

#include "IngestProbe.h"
#include "LiveOutput.h"
#include "OutputRates.h"

#include <obs-frontend-api.h>

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

/// The live output of the OBS module: OBS's own streaming output, pointed at the push address the
/// live session hands over. An "rtmp_custom" service (server and key split from the address) is
/// made the frontend's streaming service and OBS's streaming is started, so the streamer sees the
/// stream in OBS as always (button, status bar, encoders and settings of the profile); the
/// streamer's own service is put back once OBS's stream has ended.
///
/// OBS opens a modal message box each time its stream fails to connect or ends with an error, and a
/// stream started while one is open opens the next one over it. So a push goes to OBS only when it
/// can be expected to work, and never while such a box is open:
///   Start: waits while one of OBS's message boxes is open; asks the ingest whether it answers
///   (IngestProbe: the RTMP handshake, no key sent) and reports Failed(Unreachable) without
///   touching OBS when it does not; waits until OBS has reported the end of an earlier attempt of
///   ours (OBS cannot start its output while that one still runs); then starts OBS's streaming.
///   A drop while live is left to OBS's own reconnect (first wait kReconnectDelaySec, each next one
///   half as long again; OBS's status bar counts it down): reported as Reconnecting, then Connected
///   again. After kReconnectTries failed tries the output stops OBS's stream itself (a stop asked
///   for while OBS reconnects ends without OBS's failure box) and reports Failed(Dropped): the
///   session's back-off, which asks the ingest first, takes over, and a refused key leads to a new
///   one there.
///   Stop: the push ends at once (Stopped before Stop returns). OBS's stream is stopped; one still
///   connecting cannot be stopped by OBS, so it is stopped as soon as OBS reports its start, and a
///   Start meanwhile waits for OBS to report its end.
///
/// Events come from the frontend (started, stopped; GUI thread, sometimes from inside a call of
/// ours into OBS) and from the output's signals (its own threads; queued here). Stats reads the
/// output's totals; frame and bit rates are over the last ten seconds, sampled every second while
/// live.
///
/// The key is a secret: it lives only in the service object (and, until OBS's streaming is started,
/// in the address kept here), never in a log.
///
/// Beyond LiveOutput's contract: when the streamer stops the stream with OBS's own button, the
/// push ends with Stopped although Stop was not called (the dock then ends the show).
class ObsLiveOutput : public LiveOutput {
    Q_OBJECT
public:
    explicit ObsLiveOutput(QObject* parent = nullptr);
    ~ObsLiveOutput() override;

    void Start(const QString& pushUrl) override;
    void Stop() override;
    LiveOutputStats Stats() const override;

    /// How long OBS may take to connect, and a Start to get that far (a wait for OBS's message box
    /// not counted), before the push counts as unreachable.
    static constexpr int kConnectTimeoutMs = 20000;
    /// How long the ingest may take to answer the probe.
    static constexpr int kProbeTimeoutMs = 10000;
    /// OBS's reconnect after a drop: its first wait in seconds, and the tries before the session
    /// takes over (2, 3, 4.5, 6.8 and 10 s: about half a minute in all).
    static constexpr int kReconnectDelaySec = 2;
    static constexpr int kReconnectTries = 5;
    /// How often a waiting push looks again at what it waits for (OBS's message box, OBS's output
    /// winding the last stream down).
    static constexpr int kWaitCheckMs = 250;

    /// Another reconnect for OBS: the first wait (whole seconds, at least 1) and the tries before
    /// the session takes over. For tests, which cannot wait half a minute.
    void SetReconnect(int delaySec, int tries);

    /// An RTMP push address split as OBS's custom service wants it: the application URL and the
    /// stream key (the last path segment). Both empty when the address has no key.
    struct PushTarget {
        QString server;
        QString key;
    };
    static PushTarget SplitPushUrl(const QString& pushUrl);
    /// The fault of an output that stopped with `code` (OBS_OUTPUT_*) without being asked to.
    static Fault FaultOfStopCode(int code);
    /// A person's sentence for that stop.
    static QString DescribeStop(int code, const QString& lastError);
    /// One of OBS's message boxes (a QMessageBox of its main window) is open.
    static bool ObsShowsMessageBox();

private:
    /// Waiting: the push is on its way to OBS (box, probe, an earlier attempt's end).
    enum class Phase { Idle, Waiting, Starting, Live, Reconnecting };

    static void HandleFrontendEvent(enum obs_frontend_event event, void* self);
    static void HandleOutputStarting(void* self, calldata_t* data);
    static void HandleOutputStop(void* self, calldata_t* data);
    static void HandleOutputReconnect(void* self, calldata_t* data);
    static void HandleOutputReconnected(void* self, calldata_t* data);

    /// Moves a waiting push on as far as it can go now; called again by whatever it waits for.
    void Advance();
    void HandleProbed(bool answered, const QString& why);
    /// Makes our service OBS's and starts OBS's streaming.
    void BeginObs();
    void HandleStarted();
    void HandleStopped(bool retried);
    void HandleReconnect(int waitSec);
    void HandleReconnected();
    void HandleConnectTimeout();
    /// Stops OBS's stream of an attempt nobody wants any more, once OBS can.
    void StopUnwanted();
    /// Ends the caller's push without reporting it; OBS's stream, if any, is asked to stop.
    void EndPush();
    /// EndPush, then Failed.
    void Fail(const QString& reason, Fault kind);
    bool PushRuns() const
    {
        return phase_ == Phase::Starting || phase_ == Phase::Live || phase_ == Phase::Reconnecting;
    }
    void Sample();
    void AttachOutput();
    void DetachOutput();
    void RestoreService();
    /// The push address with its key hidden, for logs.
    QString Shown(const QString& pushUrl) const;

    Phase phase_ = Phase::Idle;
    /// OBS's streaming was started by us and OBS has not reported its end: while the phase says no
    /// push runs, that attempt is unwanted and is being stopped.
    bool obs_running_ = false;
    QString push_url_;      ///< the waiting push's address (holds the key), cleared once it went to OBS
    QString masked_url_;    ///< the push's address for logs
    bool checked_ = false;  ///< the waiting push's address was found usable
    bool probed_ = false;   ///< the waiting push's ingest answered
    bool box_wait_ = false; ///< the waiting push waits for OBS's message box (not counted as connecting)
    int reconnects_ = 0;    ///< OBS's reconnects since the drop
    int reconnect_delay_sec_ = kReconnectDelaySec;
    int reconnect_tries_ = kReconnectTries;
    obs_output* output_ = nullptr;           ///< the frontend's streaming output, our reference
    obs_service* own_service_ = nullptr;     ///< the streamer's service while ours is set, our reference
    std::atomic<int> stop_code_{1};          ///< 1: no stop seen since the last start
    std::atomic<bool> starting_seen_{false}; ///< OBS's output began connecting (its "starting")
    IngestProbe probe_;
    QTimer connect_timer_;
    QTimer sample_timer_;
    QTimer wait_timer_;
    QElapsedTimer clock_;
    OutputRates rates_;
};
