#pragma once

#include "LiveOutput.h"
#include "OutputRates.h"

#include <obs-frontend-api.h>

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

/// The live output of the OBS module: OBS's own streaming output, pointed at the push address the
/// live session hands over. Start makes an "rtmp_custom" service (server and key split from the
/// address) the frontend's streaming service and starts OBS's streaming, so the streamer sees the
/// stream in OBS as always (button, status bar, encoders and settings of the profile). Stop stops it
/// and puts the streamer's own service back.
///
/// Events come from the frontend (started, stopped, on the GUI thread) and from the output's "stop"
/// signal (its code, on the output's thread; only stored here). Stats reads the output's totals;
/// frame and bit rates are over the last ten seconds, sampled every second while live.
///
/// The key is a secret: it lives only in the service object, never in a log (see MaskedUrl).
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

    /// How long a connection may take before it counts as unreachable.
    static constexpr int kConnectTimeoutMs = 20000;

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

private:
    enum class Phase { Idle, Starting, Live, Stopping };

    static void HandleFrontendEvent(enum obs_frontend_event event, void* self);
    static void HandleOutputStopSignal(void* self, calldata_t* data);
    void HandleStarted();
    void HandleStopped(bool retried);
    void HandleConnectTimeout();
    void Sample();
    void AttachOutput();
    void DetachOutput();
    void RestoreService();
    void Finish();
    /// Ends a push without reporting it (a new start, a connection that took too long).
    void Abandon();

    Phase phase_ = Phase::Idle;
    obs_output* output_ = nullptr;       ///< the frontend's streaming output, our reference
    obs_service* own_service_ = nullptr; ///< the streamer's service while ours is set, our reference
    bool abandoned_ = false;             ///< a push we gave up on may still report its start
    std::atomic<int> stop_code_{1};      ///< 1: no stop seen since the last start
    QTimer connect_timer_;
    QTimer sample_timer_;
    QElapsedTimer clock_;
    OutputRates rates_;
    QString masked_url_;
};
