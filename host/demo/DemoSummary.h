#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

/// Counts what the demo saw and gives the closing summary, as text (summary.txt and the standard
/// output) and as JSON (summary.json, for tests and tools): messages received per kind, what the
/// moderator sent, each overlay part's section (the vote as its dialog showed it), where the
/// overlays sat, and frame times.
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
    QString loginPath;        ///< how the sign-in went: direct, the login window, the captcha
    qint64 chatLoginMs = -1;  ///< since start; -1 when the chat never logged in
    qint64 firstFrameMs = -1; ///< since start
    int linesSent = 0;
    int bansSent = 0;
    QStringList keywords;
    QList<QPair<QString, QRect>> overlays; ///< class name and placement on the canvas
    QString snapshotDir;
    QStringList snapshots;

    /// A part's section: `json` under `key` in the JSON, `lines` after the moderator's line in
    /// the text. A later section with the same key replaces the earlier one.
    void AddSection(const QString& key, const QJsonObject& json, const QStringList& lines);

    /// The summary, several lines.
    QString Text() const;
    /// The same as a JSON object (layout in DemoSummary.cpp).
    QJsonObject Json() const;

private:
    struct Section {
        QString key;
        QJsonObject json;
        QStringList lines;
    };

    QList<Section> sections_;
    int received_[KindCount] = {};
    std::vector<qint64> frameNs_;
};
