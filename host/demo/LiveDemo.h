#pragma once

#include "DemoBackdrop.h"
#include "DemoPart.h"
#include "LiveOutput.h"
#include "LiveSession.h"

#include <QElapsedTimer>

class HostApp;

/// The streamer goes live once the room is up: the host's LiveSession pushes the composed scene and
/// the computer's sound by the route of --route (default the "live/route" setting, tunnel), and
/// every step of it is shown (standard output, and the chat panel through the session's signals).
/// When the run is asked to end the show is stopped (before the chat, so the room hears state 0
/// and StopLive) and the run goes on until the platform has answered; the summary gets the "on air"
/// section with what the pusher measured; what the ingest received is merged in after the
/// simulator has ended (MergeIngestReport).
class LiveDemo : public DemoPart {
    Q_OBJECT
public:
    LiveDemo(DemoStage& stage, HostApp& app, QObject* parent = nullptr);

    void Start() override;
    void RequestStop() override;
    bool Stopping() const override { return stopping_; }

    QString ReportKey() const override { return QStringLiteral("on_air"); }
    /// {"started", "route", "url" (key masked), "state", "on_air_ms", "width", "height", "fps",
    ///  "kbps", "frames_sent", "frames_dropped", "bytes_sent", "connects", "reconnects",
    ///  "encoder_step", "encoder_step_text", "encoder_steps_down", "encoder_steps_up",
    ///  "problems": [...]}
    QJsonObject ReportJson() const override;
    QStringList ReportLines() const override;

    /// Adds what the ingest received (velmar_sim --report at `reportPath`) to the run's summary in
    /// `outDir` (summary.json's "on_air"."ingest" and the agreement of both ends, lines after the
    /// on-air lines of summary.txt). False with `error` set when a file cannot be read or written.
    static bool MergeIngestReport(const QString& outDir, const QString& reportPath, QString* error);

    /// What the backdrop's badge says for the session's `state`: live only on air; `beenOnAir`
    /// tells a reconnect from the first connection and a show that ended from one not yet begun.
    static DemoBackdrop::Show BadgeFor(LiveSession::State state, bool beenOnAir);

private:
    void HandleState(LiveSession::State state);
    /// Shows `show` on the scene's backdrop (when it has one).
    void ShowOnBackdrop(DemoBackdrop::Show show);
    /// Every push of the show together; sizes and rates those of the last push.
    LiveOutputStats Totals() const;

    HostApp& app_;
    bool started_ = false;
    bool stopping_ = false; ///< the show is being ended on the platform
    bool stopped_ = false;  ///< RequestStop has run
    LiveSession::State last_ = LiveSession::State::Idle;
    int connects_ = 0;
    int reconnects_ = 0;
    int encoder_step_ = 0; ///< the output's encoder step as of its last warning
    int steps_down_ = 0;   ///< encoder steps the output took down and up
    int steps_up_ = 0;
    QStringList problems_;
    QElapsedTimer on_air_;
    qint64 on_air_ms_ = 0;
    LiveOutputStats stats_;   ///< the last push's, read at the end
    LiveOutputStats earlier_; ///< counters of the pushes that failed before it
    QString url_;
};
