#pragma once

#include "StreamHealth.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

/// Everything a show's report tells, gathered while the show ran (ShowRecorder) and read by the
/// report writer (ShowReport). Times are milliseconds since the show began. Names and texts are as
/// the chat gave them: whoever shows them escapes them.
struct ShowRecord {
    struct Gift {
        qint64 atMs = 0;
        QString sender;
        QString kind;  ///< the gift's name
        int count = 0;
    };
    struct Ban {
        qint64 atMs = 0;
        QString name;
        QString by;     ///< who banned (the room's notice)
        QString reason;
    };
    struct Welcome {
        qint64 atMs = 0;
        QString name;
    };
    struct Vote {
        qint64 startedMs = -1;
        qint64 endedMs = -1;
        QString question;
        QStringList answers; ///< four, empty where the streamer left one out
        QList<int> counts;   ///< four
        /// Indexes (0-3) of the answers with the most votes; empty when nobody voted.
        QList<int> Winners() const;
    };

    QDateTime started;     ///< wall-clock start, local time
    qint64 durationMs = 0;
    QString streamer;      ///< the streamer's nickname
    QString room;          ///< the room's number

    QVector<QPair<qint64, int>> viewers; ///< audience counts as the room reported them
    QVector<qint64> chat;                ///< when each chat line arrived
    QVector<Gift> gifts;
    QVector<Ban> bans;
    int releases = 0;                    ///< bans lifted during the show
    QVector<Welcome> welcomes;
    QVector<Vote> votes;
    int spoken = 0;        ///< sentences the chat reader played
    int skipped = 0;       ///< sentences dropped from a full queue or passed over as stale
    int speechFailed = 0;  ///< sentences that could not be made or played

    QVector<HealthSample> health;
    QVector<HealthMark> marks;
    double targetFps = 0;
    double targetKbps = 0;

    int PeakViewers() const;
    /// Viewers over the show, each count weighted by how long it stood; 0 without counts.
    double AverageViewers() const;
    /// Chat lines in each whole or begun minute of the show.
    QVector<int> ChatPerMinute() const;
    /// Gift kinds with the number of gifts of each, most first (ties by name).
    QList<QPair<QString, int>> GiftsByKind() const;
    /// Senders with the number of gifts each sent, most first (ties by name), at most `n`.
    QList<QPair<QString, int>> TopSenders(int n) const;
    int GiftCount() const;
    int MarkCount(HealthMark::Kind kind) const;
};
