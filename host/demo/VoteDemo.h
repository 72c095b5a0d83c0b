#pragma once

#include "DemoPart.h"
#include "VoteDialogDriver.h"

#include <QTimer>

/// The chat vote's part (Pollmark): once the room is live the streamer starts a vote through the
/// plug-in's dialog with the demo's question and answers and announces it in the chat; the dialog
/// is opened again to follow the result, and the winner is announced when the vote ends. Without a
/// window the dialog stays open for the whole vote; with one (it is modal) a first look reads the
/// clock and the dialog comes back for the last seconds, and when the run ends before the vote, one
/// last look reads where the vote stands. The summary reports what the dialog showed last.
class VoteDemo : public DemoPart {
    Q_OBJECT
public:
    VoteDemo(DemoStage& stage, SceneItem* item, QObject* parent = nullptr);

    void Start() override;
    void RequestStop() override;
    void Finish() override;

    QString ReportKey() const override { return QStringLiteral("vote"); }
    QJsonObject ReportJson() const override;
    QStringList ReportLines() const override;

    /// The vote as the summary gives it: "not started", "started" (never seen running), "running"
    /// or "ended".
    QString State() const;
    const VoteReading& Reading() const { return vote_.LastReading(); }

private slots:
    void Watch();
    void HandleVoteEnded(const VoteReading& final);

private:
    QString WinnerLine(const VoteReading& final) const;

    VoteDialogDriver vote_;
    QTimer watchTimer_;
    bool started_ = false;
    bool peeked_ = false;
    bool votesSeen_ = false; ///< the first counted votes were announced on the output
    QString winnerAnnounced_;
};
