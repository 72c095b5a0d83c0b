#pragma once

#include <QObject>
#include <QString>

/// What an output measured of its push so far. Rates cover the last 10 s (less at the start).
struct LiveOutputStats {
    qint64 framesSent = 0;    ///< video frames handed to the connection
    qint64 framesDropped = 0; ///< frames offered while live that were not sent (encoder busy)
    qint64 bytesSent = 0;     ///< everything written to the connection, sound and headers included
    int width = 0;            ///< size of the pushed picture, 0 before the first frame
    int height = 0;
    double fps = 0;  ///< video frames sent per second
    double kbps = 0; ///< kilobits written per second
    qint64 framesRepeated = 0; ///< pictures sent again to hold the frame rate (the composition was late)
    int encoderStep = 0;       ///< 0: encoding as configured; n: stepped down n times for lack of CPU
    QString encoderStepText;   ///< the step's settings ("superfast, 30 fps"), empty when not known
};
Q_DECLARE_METATYPE(LiveOutputStats)

/// What pushes a host's picture and sound to an ingest: the kit's own FFmpeg pusher in velmar_host,
/// an obs_output in the OBS module. A LiveSession drives it and decides about reconnecting after a
/// Failed; an output only reports.
///
/// Contract of every implementation (all calls and signals on the thread the output lives in):
/// - Start(url) begins one push; it ends with exactly one of Failed (on its own) or Stopped (after
///   Stop). Connected comes in between once the ingest accepted the publish.
/// - Stop ends the push at once: its Stopped comes before Stop returns. Whatever the output still
///   has to wind down (a host that stops its stream later), it does on its own, and a later Start
///   waits for that instead of reporting anything more of the old push.
/// - Start while a push runs stops that one first (its Stopped comes before the new push begins).
/// - Stop while idle does nothing and emits nothing.
/// - Start after Failed or Stopped works like the first Start.
/// - An output that gets a dropped connection back by itself (OBS's own reconnect) reports the drop
///   with Reconnecting and the connection back with Connected again; when it gives up, Failed ends
///   the push. The push goes on meanwhile: Stop ends it as usual. Outputs that leave reconnecting
///   to the session never emit Reconnecting.
/// - The push URL holds the stream key: never log it. The session hands the key over as the
///   platform gave it (SetStreamKey) before Start; an output hides that text, never a part it
///   takes back out of the URL. MaskedUrl is for addresses logged without a known key.
class LiveOutput : public QObject {
    Q_OBJECT
public:
    enum Fault {
        Refused,     ///< the ingest answered but would not take the publish (stream key, application)
        Unreachable, ///< no connection: refused, no route, no answer within the connect time-out
        Dropped,     ///< the connection ended while live
        Other,       ///< anything else (bad URL, encoder missing, ...)
    };
    Q_ENUM(Fault)

    explicit LiveOutput(QObject* parent = nullptr);
    ~LiveOutput() override;

    /// The stream key inside the address of the Starts that follow, exactly as the platform gave it
    /// (LivePush::key); empty when not known. Kept until set again.
    void SetStreamKey(const QString& key) { stream_key_ = key; }
    const QString& StreamKey() const { return stream_key_; }

    virtual void Start(const QString& pushUrl) = 0;
    virtual void Stop() = 0;
    /// Safe from any thread.
    virtual LiveOutputStats Stats() const = 0;

    /// `url` fit for a log or a window: the last path segment (the stream key) and any query
    /// replaced by "****" ("rtmp://h:1935/live/****").
    static QString MaskedUrl(const QString& url);
    /// The kind as a word for logs and reports ("refused", "unreachable", "dropped", "other").
    static QString FaultName(Fault kind);

signals:
    void Connected();
    /// The connection dropped while live and the output is getting it back by itself; `reason`
    /// says what happened (never the key).
    void Reconnecting(QString reason);
    void Failed(QString reason, LiveOutput::Fault kind);
    void Stopped();
    /// Something the streamer should know while the push goes on (the encoder cannot keep up and
    /// stepped down, or stepped back up); `text` is fit for the window and the log.
    void Warning(QString text);

private:
    QString stream_key_;
};
