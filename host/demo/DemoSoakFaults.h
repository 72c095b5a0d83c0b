#pragma once

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

/// The soak's table of faults: it follows the simulator's fault log (velmar_sim --fault-log, one
/// JSON object a line: "begin", "end", "stream-back" with the frames the ingest lost, "chat-back")
/// while the show runs, and sets beside each fault when the host's own chat was logged in again.
/// A fault counts as recovered when every part it took away was back within kGoalMs of its end.
///
/// Times are milliseconds since the Unix epoch, the clock both processes share. Main thread only.
class DemoSoakFaults : public QObject {
    Q_OBJECT
public:
    /// The longest back-off step of the kit's reconnects (the live session's and the chat's cap,
    /// 30 s) and two seconds.
    static constexpr qint64 kGoalMs = 32000;
    static constexpr int kReadEveryMs = 500;

    /// What the run saw of one fault.
    struct Row {
        QString kind;
        qint64 began = 0;
        qint64 ended = 0;
        qint64 streamBack = 0; ///< the ingest had frames again (simulator), 0: not seen
        qint64 chatBack = 0;   ///< the host's chat logged in at or after the end, 0: not seen
        qint64 speechBack = 0; ///< the chat reader's first sentence played at or after the end, 0: not seen
        qint64 framesLost = -1;
        QString error;         ///< the simulator could not cause it
        /// Chat lines the simulator delivered to the logged-in host up to its marker line as the
        /// fault began and as the chat was back (-1: no marker), and the lines the host had
        /// received when each marker arrived (-1: not arrived).
        int deliveredAtBegin = -1;
        int deliveredAtBack = -1;
        QString markBegin;
        QString markBack;
        /// Lines delivered between the two markers that never arrived; -1 unknown (a marker was
        /// not sent or not received).
        int ChatLinesLost(const QHash<QString, int>& receivedAt) const;
    };

    /// `logPath` empty: no faults, nothing to read.
    explicit DemoSoakFaults(const QString& logPath, QObject* parent = nullptr);

    void Start();
    /// Reads what the log still holds; the table is final.
    void Stop();
    /// The chat reader began playing a sentence at `at` (epoch ms).
    void HandleSpeechPlayed(qint64 at);
    /// One chat line the host received (in order): counted, and a marker's place noted.
    void HandleChatLine(const QString& content);
    /// The chat system's state changed (3: logged in), at `at` (epoch ms).
    void HandleChatStatus(int status, qint64 at);
    /// Parses one line of the log into the table; false when it is not an event.
    bool HandleEvent(const QByteArray& line);

    QVector<Row> Rows() const;
    /// Faults whose parts were all back within kGoalMs, and faults in all that ended.
    int Recovered() const;
    int Ended() const;

    QJsonArray Json() const;
    QStringList Lines() const;

private:
    void Read();
    /// When the host's chat was logged in at or after `at` (epoch ms); 0 when never since.
    qint64 ChatLoggedInFrom(qint64 at) const;
    static bool Within(qint64 ended, qint64 back) { return back > 0 && back - ended <= kGoalMs; }

    QFile log_;
    QByteArray partial_;
    QTimer reader_;
    QMap<int, Row> rows_;
    /// The chat's logged-in state over time: (epoch ms, logged in), in order.
    QVector<QPair<qint64, bool>> chat_;
    int received_ = 0; ///< chat lines the host received so far
    QVector<qint64> spoken_; ///< when sentences began playing (epoch ms), in order
    /// Marker text -> lines received up to and including it.
    QHash<QString, int> receivedAtMark_;
};
