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
};
Q_DECLARE_METATYPE(LiveOutputStats)

/// What pushes a host's picture and sound to an ingest: the kit's own FFmpeg pusher in velmar_host,
/// an obs_output in the OBS module. A LiveSession drives it and decides about reconnecting; an
/// output only reports.
///
/// Contract of every implementation (all calls and signals on the thread the output lives in):
/// - Start(url) begins one push; it ends with exactly one of Failed (on its own) or Stopped (after
///   Stop). Connected comes in between once the ingest accepted the publish.
/// - Start while a push runs stops that one first (its Stopped comes before the new push begins).
/// - Stop while idle does nothing and emits nothing.
/// - Start after Failed or Stopped works like the first Start.
/// - The push URL holds the stream key (its last path segment): never log it, use MaskedUrl.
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
    void Failed(QString reason, LiveOutput::Fault kind);
    void Stopped();
};
