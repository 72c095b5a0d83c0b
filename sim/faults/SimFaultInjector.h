#pragma once

#include "SimFaultPlan.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>

class SimPlatform;

/// Plays a fault schedule on a SimPlatform: each fault begins at its time from Start() and ends
/// after its length (an expired token ends when the streamer signs in again), and each is recorded
/// with what the platform then saw: when the stream was flowing into the ingest again, when the
/// streamer's chat was logged in again, and the video frames the ingest missed meanwhile.
///
/// Faults of things outside the platform (the phone, the sound server) are done by whoever owns
/// them, through SetOutside, or by the program that follows the fault log (LeaveToLogReader: the
/// demo owns its stand-in phone and drops it when it reads the fault's begin); without either such
/// a fault is recorded as not done.
///
/// Times in the records are milliseconds since the Unix epoch, so another process on the machine
/// (the demo) can set them beside its own. GUI thread only (the platform's chat servers are).
class SimFaultInjector : public QObject {
    Q_OBJECT
public:
    /// Begins (`begin` true) or ends a fault of something outside the platform; false with `error`
    /// in words when it could not.
    using Outside = std::function<bool(bool begin, QString* error)>;

    /// What became of one fault of the schedule.
    struct Record {
        SimFault fault;
        qint64 beganAt = 0;     ///< epoch ms; 0: not yet
        qint64 endedAt = 0;     ///< epoch ms; 0: still on (or not begun)
        bool done = true;       ///< false: the fault could not be caused (see error)
        QString error;
        qint64 streamBackAt = 0; ///< first video frame at the ingest after the end (epoch ms); 0: not yet
        qint64 chatBackAt = 0;   ///< the streamer's chat logged in at or after the end; 0: not yet
        qint64 framesAtBegin = -1;
        qint64 framesAtBack = -1;
        double fpsAtBegin = 0;   ///< the push's frame rate as the fault began (0: no push on)
        int chatLinesAtBegin = 0; ///< chat lines delivered to a logged-in streamer so far
        int chatLinesAtEnd = 0;
        /// Chat lines delivered to the logged-in streamer up to and including the marker line sent
        /// as the fault began and as the chat was back (-1: the streamer was not logged in then,
        /// no marker went out).
        int chatMarkBegin = -1;
        int chatMarkBack = -1;
        /// Frames the ingest should have had from the begin to the stream's return at the rate
        /// it had before, and did not; -1 unknown (no push on as it began, or not back).
        qint64 FramesLost() const;
    };

    /// The sender of the marker lines (a viewer id no audience member has) and their text: "%1" the
    /// fault's index, "%2" begin or back. A client that counts the lines it received between two
    /// markers and compares with the counts in the log knows exactly how many of the lines the
    /// server delivered meanwhile never arrived: the stream keeps the order.
    static constexpr int kMarkerUid = 999999;
    static QString MarkerText(int index, const QString& when);

    /// Stop watching for a part to come back this long after a fault's end.
    static constexpr int kWatchLimitMs = 300000;
    static constexpr int kWatchEveryMs = 100;

    SimFaultInjector(SimPlatform* platform, const QVector<SimFault>& plan, QObject* parent = nullptr);
    ~SimFaultInjector() override;

    void SetOutside(SimFault::Kind kind, Outside act);
    /// Faults of `kind` are done by the program that reads Event (the fault log): it causes the
    /// harm when it reads "begin" and undoes it when it reads "end". They are recorded as done at
    /// their scheduled times, and whether the reader managed is for its own report to say.
    void LeaveToLogReader(SimFault::Kind kind);
    /// Running totals of what the audience did (e.g. {"gifts_sent": n}), added to each event that
    /// carries a marker line ("begin", "chat-back"), read as the marker went out: a reader that
    /// notes its own counts as each marker arrives compares the two over the fault's window.
    using Figures = std::function<QJsonObject()>;
    void SetMarkerFigures(Figures figures) { markerFigures_ = std::move(figures); }
    /// The schedule's clock starts now.
    void Start();
    /// Ends every fault still on (the platform whole again) and begins no more.
    void Stop();

    const QVector<Record>& Records() const { return records_; }
    /// Every fault has begun and ended.
    bool AllEnded() const;
    /// Chat lines the chat servers delivered to a logged-in streamer, all in all.
    int ChatLinesDelivered() const;
    /// Gifts the chat servers delivered to a logged-in streamer, all in all.
    int GiftsDelivered() const;

    /// The report section: [{kind, at_s, for_s, amount, began, ended, done, error, stream_back_s,
    /// chat_back_s, frames_lost, chat_lines}] (times since the epoch in ms, "back" in seconds
    /// after the end, -1 when unknown).
    QJsonArray Json() const;
    /// One line per fault, for the simulator's summary.
    QStringList Lines() const;

signals:
    /// One line of the fault log: {"event": "begin" | "end" | "stream-back" | "chat-back",
    /// "index", "kind", "t" (epoch ms)}, for a fault not done "error", and with "stream-back" the
    /// frames the ingest lost ("frames_lost", -1 unknown); with "begin" and "chat-back", when a
    /// marker line went to the logged-in streamer, "chat_mark" (its text) and "chat_delivered"
    /// (lines delivered so far, the marker included), "gifts_delivered" (gifts delivered so far)
    /// and the SetMarkerFigures totals.
    void Event(const QJsonObject& event);

private:
    void Begin(int index);
    void End(int index);
    /// Does or undoes the fault's harm; false with `error` when it could not.
    bool Act(const SimFault& fault, bool begin, QString* error);
    void Watch();
    void Tell(const char* what, int index, qint64 at);
    qint64 IngestFrames() const;
    /// Sends the marker line to the streamer when logged in; the lines delivered so far, or -1.
    int SendMarker(int index, const QString& when);
    bool ChatLoggedIn() const;

    SimPlatform* platform_;
    QVector<Record> records_;
    QHash<int, Outside> outside_;
    Figures markerFigures_;
    QVector<QTimer*> timers_;
    QTimer watch_;
    QElapsedTimer clock_;
    int loginsAtExpiry_ = -1;
    bool stopped_ = false;
};
