#pragma once

#include "DemoPart.h"
#include "DemoSentTally.h"

/// The room manager's part (Roomwarden): once the room is live the streamer fills the plug-in's
/// dialog as a user would, tab by tab: keyword blocking with the demo's keywords, a timed chat line
/// every 30 s and a welcome for viewers who join; the records tabs are looked at on the way. From
/// then on the plug-in does the banning (the demo's own moderator only speaks). Before the run ends
/// the dialog is opened once more to read the block and gift records. The summary reports what the
/// plug-in sent, counted from what went on the wire.
class RoomwardenDemo : public DemoPart {
    Q_OBJECT
public:
    static constexpr int kIntervalSeconds = 30;

    RoomwardenDemo(DemoStage& stage, SceneItem* item, QObject* parent = nullptr);

    void Start() override;
    void Finish() override;

    QString ReportKey() const override { return QStringLiteral("room_manager"); }
    QJsonObject ReportJson() const override;
    QStringList ReportLines() const override;

    static QString TimedLine();
    static QString WelcomeTemplate();
    /// How long the end waits for the server to answer the bans sent.
    static constexpr int kAnswerWaitMs = 5000;

private:
    /// Waits (in an event loop, at most `timeoutMs`) until every keyword ban sent has been answered.
    void WaitForBanAnswers(int timeoutMs);

    QStringList keywords_;
    DemoSentTally tally_;
    bool configured_ = false;
    int blockRowsAtStart_ = -1;
    int giftRowsAtStart_ = -1;
    int blockRowsAtEnd_ = -1;
    int giftRowsAtEnd_ = -1;
    int banAnswers_ = 0;       ///< the server's answers to the plug-in's keyword bans, since Start
    bool blockingOff_ = false; ///< keyword blocking switched off for the final reading
};
