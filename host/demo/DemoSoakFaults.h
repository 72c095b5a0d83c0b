#pragma once

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <deque>
#include <functional>

/// The soak's table of faults: it follows the simulator's fault log (velmar_sim --fault-log, one
/// JSON object a line: "begin", "end", "stream-back" with the frames the ingest lost, "chat-back")
/// while the show runs, and sets beside each fault when the host's own chat was logged in again
/// and when the phone's picture was on screen again. A fault counts as recovered when every part
/// it took away was back within kGoalMs of its end.
///
/// The phone is the demo's own (the simulator cannot reach it): a phone-drop's begin and end, as
/// the log gives them, are handed to the phone's owner (SetPhoneOwner), which stops and starts its
/// push; a fault it could not cause is in the table with the owner's error.
///
/// Beside each fault, the gifts and vote lines of its window: what the simulator's audience sent
/// and delivered (the totals its marker events carry) against what the host received, thanked and
/// counted by the time each marker line arrived. The chat keeps the order, so both ends count the
/// same stretch of the stream.
///
/// Times are milliseconds since the Unix epoch, the clock both processes share. Main thread only.
class DemoSoakFaults : public QObject {
    Q_OBJECT
public:
    /// The longest back-off step of the kit's reconnects (the live session's and the chat's cap,
    /// 30 s) and two seconds.
    static constexpr qint64 kGoalMs = 32000;
    static constexpr int kReadEveryMs = 500;
    /// The phone's pictures are remembered this long, so that a fault's end read from the log a
    /// little late still finds the first picture after it.
    static constexpr qint64 kPictureMemoryMs = 30000;

    /// Stops (`begin` true) or starts again the phone's push; false with `error` in words.
    using PhoneOwner = std::function<bool(bool begin, QString* error)>;
    /// Reads one of the kit's running counts (thanks shown, votes counted); -1 when unknown.
    using Counter = std::function<int()>;

    /// The audience's running totals a simulator marker event carried (-1: not in the event).
    struct SimFigures {
        int giftsSent = -1;
        int giftsDelivered = -1;
        int votesCast = -1;
        int votesDelivered = -1;
    };
    /// What the host had as a marker line arrived: its own counts just before the marker.
    struct Seen {
        int gifts = 0;        ///< gift messages received
        int thanks = -1;      ///< thank-you lines the gift-thanks overlay showed; -1 unknown
        int votes = -1;       ///< votes the running vote counted; -1 unknown
        int voteChanges = 0;  ///< votes started or ended so far
        bool voteRunning = false;
    };
    /// A fault's window, from the marker as it began to the marker as the chat was back: what the
    /// audience sent and what the kit made of it. -1 where unknown (a marker not sent or not
    /// received, a count the run cannot read, a vote that began or ended within the window).
    struct Audience {
        int giftsSent = -1;
        int giftsDelivered = -1; ///< to the logged-in host, by the simulator's count
        int giftsReceived = -1;  ///< by the host
        int giftsThanked = -1;   ///< thank-you lines shown
        int votesCast = -1;
        int votesDelivered = -1;
        int votesCounted = -1;
        bool voteRunning = false; ///< the kit's vote ran through the whole window
    };

    /// What the run saw of one fault.
    struct Row {
        QString kind;
        qint64 began = 0;
        qint64 ended = 0;
        qint64 streamBack = 0; ///< the ingest had frames again (simulator), 0: not seen
        qint64 chatBack = 0;   ///< the host's chat logged in at or after the end, 0: not seen
        qint64 speechBack = 0; ///< the chat reader's first sentence played at or after the end, 0: not seen
        /// The phone plug-in's first new picture at or after the end (for a phone-drop, after the
        /// push was started again as well), 0: not seen.
        qint64 phoneBack = 0;
        qint64 phoneResumed = 0; ///< a phone-drop: when the demo started the push again, 0: not
        qint64 framesLost = -1;
        QString error;         ///< the simulator could not cause it
        /// Chat lines the simulator delivered to the logged-in host up to its marker line as the
        /// fault began and as the chat was back (-1: no marker), and the lines the host had
        /// received when each marker arrived (-1: not arrived).
        int deliveredAtBegin = -1;
        int deliveredAtBack = -1;
        QString markBegin;
        QString markBack;
        SimFigures simAtBegin;
        SimFigures simAtBack;
        /// Lines delivered between the two markers that never arrived; -1 unknown (a marker was
        /// not sent or not received).
        int ChatLinesLost(const QHash<QString, int>& receivedAt) const;
    };

    /// `logPath` empty: no faults, nothing to read.
    explicit DemoSoakFaults(const QString& logPath, QObject* parent = nullptr);

    /// Who drops and resumes the phone for the phone-drop faults; without one they are not caused.
    void SetPhoneOwner(PhoneOwner owner) { phoneOwner_ = std::move(owner); }
    /// How the thanks shown and the votes counted are read; without them those columns are unknown.
    void SetCounters(Counter thanksShown, Counter votesCounted);
    /// One gift message the host received (in the chat's order with its lines).
    void HandleGift();
    /// The vote plug-in started (true) or ended a vote.
    void HandleVoteState(bool running);

    void Start();
    /// Reads what the log still holds; the table is final. A phone-drop read only now is not
    /// caused any more.
    void Stop();
    /// The phone plug-in showed a new picture at `at` (epoch ms).
    void HandlePhonePicture(qint64 at);
    /// The chat reader began playing a sentence at `at` (epoch ms).
    void HandleSpeechPlayed(qint64 at);
    /// One chat line the host received (in order): counted, and a marker's place noted.
    void HandleChatLine(const QString& content);
    /// The chat system's state changed (3: logged in), at `at` (epoch ms).
    void HandleChatStatus(int status, qint64 at);
    /// Parses one line of the log into the table; false when it is not an event.
    bool HandleEvent(const QByteArray& line);

    QVector<Row> Rows() const;
    /// Every part the fault took away was back within kGoalMs of its end.
    static bool IsRecovered(const Row& row);
    /// Faults whose parts were all back within kGoalMs, and faults in all that ended.
    int Recovered() const;
    int Ended() const;

    Audience AudienceOf(const Row& row) const;

    QJsonArray Json() const;
    QStringList Lines() const;
    /// The run's totals the host knows: {gifts_received, thanks_shown, votes_counted} (-1 unknown);
    /// the simulator's (gifts_sent, gifts_delivered, votes_cast, votes_delivered) are merged in
    /// after the run (MergeAudience).
    QJsonObject AudienceJson() const;
    /// The run-wide line of `audience` (AudienceJson, merged or not); "?" for what is not known.
    static QString AudienceLine(const QJsonObject& audience);
    /// After the run: adds the simulator's audience totals (its report's "audience") to the soak
    /// section's "audience" in <outDir>/summary.json and its line in summary.txt. False with
    /// `error` when a file cannot be read or written.
    static bool MergeAudience(const QString& outDir, const QString& reportPath, QString* error);

private:
    void Read();
    /// Hands a phone-drop's begin or end to the phone's owner.
    void ActOnPhone(Row& row, bool begin, qint64 at);
    /// Sets the row's phoneBack from the pictures remembered, when one came after its end.
    void FindPhoneBack(Row& row) const;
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
    std::deque<qint64> pictures_; ///< the phone's pictures of the last kPictureMemoryMs (epoch ms), in order
    PhoneOwner phoneOwner_;
    bool stopped_ = false;
    /// Marker text -> lines received up to and including it.
    QHash<QString, int> receivedAtMark_;
    QHash<QString, Seen> seenAtMark_;
    Counter thanksShown_;
    Counter votesCounted_;
    int giftsReceived_ = 0;
    int voteChanges_ = 0;
    bool voteRunning_ = false;
    int votesOfEndedVotes_ = 0; ///< counted by votes that have ended (-1 once one was unknown)
    int thanksAtStop_ = -1;
    int votesAtStop_ = -1; ///< the run's votes counted, read at Stop
};
