#pragma once

#include "VoteReading.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

/// Counts what the demo saw and prints the closing summary: messages received per kind, what the
/// moderator sent, the vote as its dialog showed it, where the overlays sat, and frame times.
class DemoSummary : public QObject {
    Q_OBJECT
public:
    /// Kinds of received messages, in the order the summary lists them.
    enum Kind { Chat, Gift, UserCount, FansLevel, Fireworks, RoomGuard, LiveStatus, Gag, Error, LoginAnswer, Publish,
        Other, KindCount };

    explicit DemoSummary(QObject* parent = nullptr);

    /// Starts counting the chat system's messages.
    void Start();
    void AddFrame(qint64 renderNs) { frameNs_.push_back(renderNs); }
    int Received(Kind kind) const { return received_[kind]; }
    int ReceivedTotal() const;
    /// Nearest-rank percentile (0-100) of the frame times, in milliseconds; 0 without frames.
    double FrameMs(double percentile) const;
    int Frames() const { return int(frameNs_.size()); }

    // Filled in by the director as things happen.
    double seconds = 0;
    bool headless = true;
    QString canvas;
    int fps = 0;
    QString login;            ///< "nickname (room n)" or the failure
    qint64 chatLoginMs = -1;  ///< since start; -1 when the chat never logged in
    qint64 firstFrameMs = -1; ///< since start
    int linesSent = 0;
    int bansSent = 0;
    QStringList keywords;
    QString question;
    VoteReading vote;
    bool voteStarted = false;
    QString winnerAnnounced;   ///< the line sent when the vote ended
    QList<QPair<QString, QRect>> overlays; ///< class name and placement on the canvas
    QString snapshotDir;
    QStringList snapshots;
    bool songsFollowed = false; ///< the music overlay was in the scene
    QJsonArray songs;           ///< lines the music overlay showed: [{"ms", "text"}], in order
    QStringList songTitles;     ///< the distinct lines, first appearance order

    /// The summary, several lines.
    QString Text() const;
    /// The same as JSON (summary.json): what a test or a script reads.
    QJsonObject Json() const;
    /// "1 无极剑圣" for answer index 0, with the dialog's text.
    static QString AnswerName(const VoteReading& reading, int index);

private:
    int received_[KindCount] = {};
    std::vector<qint64> frameNs_;
};
