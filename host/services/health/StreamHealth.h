#pragma once

#include "LiveOutput.h"

#include <QObject>
#include <QString>
#include <QVector>

/// One second of a show's push as the streamer's health chart shows it. Times are milliseconds on
/// the model's clock (0 when the show began).
struct HealthSample {
    qint64 atMs = 0;
    double kbps = 0;          ///< what the output wrote, its own 10 s rate
    double fps = 0;           ///< video frames sent per second, likewise
    qint64 dropped = 0;       ///< frames dropped since the sample before
    double rttMs = -1;        ///< the tunnel's round trip; -1 when the show goes without a tunnel
    double lossPercent = -1;  ///< share of the tunnel's segments sent again; -1 without a tunnel
    qint64 framesSent = 0;    ///< the output's running totals, for rates over any span
    qint64 framesDropped = 0;
    int encoderStep = 0;      ///< 0: encoding as configured; n: stepped down n times for lack of CPU
};

/// Something that happened to the show, drawn as a line across the chart and listed in the report.
struct HealthMark {
    enum Kind {
        Fault,     ///< the push or the chat failed
        Reconnect, ///< a reconnect began
        Recovered, ///< back after a fault
        Warning,   ///< the push goes on, changed (the encoder stepped down or back up)
    };
    qint64 atMs = 0;
    Kind kind = Fault;
    QString text; ///< in the streamer's words; never a key or token
};

/// The status light: a colour and the reason in words.
struct HealthLight {
    enum Level { Off, Green, Yellow, Red };
    Level level = Off;
    QString reason;
};

/// The stream's health over a show: samples of the output's figures (one a second), the tunnel's
/// figures when the show goes through it, the marks of faults and reconnects, and the status light
/// that sums them up. Pure: every call gives its time, so tests drive it with a clock of their own.
/// The whole show is kept (the report draws it); Window gives the last minutes for the live chart.
/// GUI thread only.
class StreamHealth : public QObject {
    Q_OBJECT
public:
    /// Where the push stands, as the light judges it.
    enum class Link { Off, Connecting, OnAir, Reconnecting };
    Q_ENUM(Link)

    static constexpr qint64 kDefaultWindowMs = 5 * 60 * 1000;
    /// Rates and drops are judged over this span.
    static constexpr qint64 kLookMs = 10000;
    /// Nothing written for this long while on air is a dead push.
    static constexpr qint64 kSilentMs = 5000;
    /// A tunnel figure older than this is not shown any more.
    static constexpr qint64 kTunnelStaleMs = 15000;
    /// A fault or reconnect this recent keeps the light yellow once the push is back.
    static constexpr qint64 kRecentMarkMs = 60000;

    explicit StreamHealth(QObject* parent = nullptr);

    /// Starts a new show at `nowMs`: samples and marks of the last one are forgotten.
    void Begin(qint64 nowMs);
    /// What the show aims for (the pusher's frame rate and video bit rate); 0 where not known.
    void SetTargets(double fps, double kbps);
    void SetLink(Link link, qint64 nowMs);
    /// The output's figures at `nowMs` (LiveOutput::Stats): running totals and its own rates.
    void AddSample(qint64 nowMs, const LiveOutputStats& stats);
    /// The tunnel's latest round trip and loss; the next samples carry them.
    void AddTunnel(qint64 nowMs, double rttMs, double lossPercent);
    void AddMark(qint64 nowMs, HealthMark::Kind kind, const QString& text);
    /// The newest mark, when its text is `text`, becomes of `kind`; false when it is not.
    bool Reclassify(const QString& text, HealthMark::Kind kind);

    /// Samples and marks of the last `spanMs` up to `nowMs`.
    QVector<HealthSample> Window(qint64 nowMs, qint64 spanMs = kDefaultWindowMs) const;
    QVector<HealthMark> MarksIn(qint64 nowMs, qint64 spanMs = kDefaultWindowMs) const;
    const QVector<HealthSample>& History() const { return samples_; }
    const QVector<HealthMark>& Marks() const { return marks_; }
    /// The latest time the model heard of.
    qint64 NowMs() const { return now_ms_; }
    Link GetLink() const { return link_; }
    double TargetFps() const { return target_fps_; }
    double TargetKbps() const { return target_kbps_; }

    /// The light at `nowMs`: the worst condition wins, its reason in words (several of the same
    /// colour are joined).
    HealthLight Light(qint64 nowMs) const;
    HealthLight Light() const { return Light(now_ms_); }
    static QString LevelName(HealthLight::Level level);

signals:
    /// Anything changed (a sample, a mark, the link): the chart repaints.
    void Changed();

private:
    void Touch(qint64 nowMs);

    QVector<HealthSample> samples_;
    QVector<HealthMark> marks_;
    Link link_ = Link::Off;
    double target_fps_ = 0;
    double target_kbps_ = 0;
    qint64 now_ms_ = 0;
    qint64 on_air_since_ms_ = -1;
    double tunnel_rtt_ = -1;
    double tunnel_loss_ = -1;
    qint64 tunnel_at_ms_ = -1;
    QString last_fault_;
    QString encoder_text_; ///< the latest step's settings, from the output
};
