#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

class SimPlatform;
class ChatSimSession;

/// A live room's audience for the demo: viewers with Chinese and Latin nicknames, levels,
/// permissions and guards, who join (fan-level notices), chat at a set rate, vote with a digit while
/// a poll runs, send gifts from the room's gift list, and now and then write a line a moderator
/// would ban. The audience count changes over time; the live status follows the ingest (SimPlatform).
///
/// Viewers vote while a poll runs: from the moment the streamer announces one in the chat (a line
/// with "投票" that is not its end) for pollLengthMs, or until the streamer's line with "投票结束";
/// a new announcement starts a new poll in which everyone may vote again. pollStartMs opens a poll
/// without an announcement.
///
/// Everything is drawn from one seeded generator, so a run with the same options is repeatable.
/// It also counts what the streamer's side sent back (chat lines, bans) for the closing summary.
class SimLiveRoom : public QObject {
    Q_OBJECT
public:
    struct Options {
        int viewers = 40;
        double chatPerSecond = 8.0;   ///< chat lines per second, across all viewers
        quint32 seed = 20261213;
        int pollStartMs = -1;         ///< open a poll this long after Start (-1: only when announced)
        int pollLengthMs = 60000;     ///< a poll lasts at most this long
    };

    struct Viewer {
        int uid = 0;
        QString nickname;
        int level = 1;
        int permission = 0;   ///< 0 viewer, 1 room manager
        int guard = 0;        ///< 0 none, 1..3 guard tiers
        int fansLevel = 0;
        bool joined = false;
        bool voted = false;
    };

    struct Tally {
        int chatLines = 0;
        int polls = 0;
        int votes = 0;               ///< in the last poll
        int votesCast = 0;           ///< in all polls
        int votesDelivered = 0;      ///< of them, written to a logged-in streamer's chat
        int gifts = 0;
        int joins = 0;
        int guards = 0;
        int banBait = 0;
        int userCounts = 0;
        int liveStatus = 0;
        int linesFromStreamer = 0;   ///< chat lines the kit sent
        int bansFromStreamer = 0;    ///< block requests the kit sent
        QMap<int, int> votesFor;     ///< answer digit -> viewers who voted for it, last poll
    };

    SimLiveRoom(SimPlatform* platform, const Options& options, QObject* parent = nullptr);

    void Start();
    void Stop();

    const QVector<Viewer>& Viewers() const { return viewers_; }
    const Tally& Counts() const { return tally_; }
    /// Lines containing any of these are what the demo's moderator bans.
    static QStringList BanKeywords();
    /// A multi-line, human-readable account of what happened.
    QString Summary() const;

private:
    void Step();
    void Emit(int sinceStartMs);
    /// True when a logged-in streamer's chat got the line.
    bool SendChat(Viewer& viewer, const QString& content);
    void WatchSession(ChatSimSession* session);
    void HandleStreamerLine(const QString& content);
    void OpenPoll();
    Viewer& PickViewer();
    QString Phrase();

    SimPlatform* platform_;
    Options options_;
    QRandomGenerator rng_;
    QVector<Viewer> viewers_;
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 last_ms_ = 0;
    double chat_budget_ = 0;
    qint64 next_count_ms_ = 0;
    int audience_ = 0;
    qint64 poll_open_ms_ = -1;   ///< the running poll, [open, close) on clock_
    qint64 poll_close_ms_ = -1;
    Tally tally_;
};
