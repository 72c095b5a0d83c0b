/*
 * Runs the chat vote from Start to the summary through VoteDialogDriver, which opens the plug-in's
 * dialog inside the host's configure call. Start starts the vote and announces it. watchTimer_
 * then drives Watch, which reopens the dialog and reschedules itself until the vote ends or the
 * run finishes. The driver's signals feed the first-votes line and HandleVoteEnded, and every
 * report reads the driver's last reading.
 */
#include "VoteDemo.h"

#include "DemoModerator.h"
#include "DemoOptions.h"
#include "DemoOverlays.h"
#include "HostLog.h"
#include "HostScene.h"

#include <QJsonArray>

namespace {

/// With a window, the vote's dialog is opened for its last seconds only (it is modal).
constexpr int kWatchFinalSeconds = 10;
/// With a window, the end of the vote stays on screen this long before its dialog closes.
constexpr int kWindowLingerMs = 2500;

} // namespace

VoteDemo::VoteDemo(DemoStage& stage, SceneItem* item, QObject* parent)
    : DemoPart(stage, item, parent)
    , vote_(stage.Scene())
{
    // Single shot: each Watch decides when the next one runs.
    watchTimer_.setSingleShot(true);
    connect(&watchTimer_, &QTimer::timeout, this, &VoteDemo::Watch);
    connect(&vote_, &VoteDialogDriver::VoteEnded, this, &VoteDemo::HandleVoteEnded);
    connect(&vote_, &VoteDialogDriver::ReadingChanged, this, [this](const VoteReading& reading) {
        // Said once, when the dialog first shows a vote: from here on the room's votes are counted.
        if (votesSeen_ || reading.Total() == 0)
            return;
        votesSeen_ = true;
        stage_.Print(QStringLiteral("vote counting: %1 votes so far").arg(reading.Total()));
    });
}

void VoteDemo::Start()
{
    if (started_ || stage_.Finishing())
        return;
    const DemoOptions& options = stage_.Options();
    const bool started = vote_.StartVote(item_, options.voteQuestion, options.voteAnswers);
    // The confirmed dialog gave the item its own size; back to its place in the demo.
    DemoOverlays::Place(item_, QStringLiteral("Pollmark"), stage_.Canvas());
    stage_.Scene().Save();
    // started_ stays false on failure, so a later Start tries again.
    if (!started) {
        HostLogFailure("VoteDemo::Start the vote did not start");
        return;
    }
    started_ = true;
    stage_.Print(QStringLiteral("vote started: %1").arg(options.voteQuestion));
    QStringList choices;
    // Answers are numbered from 1 as the chat votes them, e.g. answers A and B give "1 A，2 B".
    for (int i = 0; i < options.voteAnswers.size(); ++i)
        choices << QStringLiteral("%1 %2").arg(i + 1).arg(options.voteAnswers.at(i));
    stage_.Moderator().Say(QStringLiteral("投票开始：%1 发送弹幕数字参与投票（%2）")
                               .arg(options.voteQuestion, choices.join(QStringLiteral("，"))));
    // A zero delay runs the first Watch from the event loop, after Start has returned, not nested
    // inside it.
    watchTimer_.start(0);
}

void VoteDemo::Watch()
{
    if (stage_.Finishing())
        return;
    const bool headless = stage_.Headless();
    // Only the first windowed Watch peeks: it reads the clock and closes the dialog at once.
    // Headless never peeks and gets no linger.
    const bool peek = !headless && !peeked_;
    peeked_ = true;
    const VoteReading reading = vote_.Watch(item_, headless ? 0 : kWindowLingerMs, peek);
    // No further Watch is scheduled once the run is ending, the vote has ended, or the dialog
    // showed no running vote.
    if (stage_.Finishing() || reading.ended || !reading.running)
        return;
    // Headless looks again after one second. With a window the dialog comes back ten seconds
    // before the end: 57 s left waits 47 s, and 8 s left waits the 1 s minimum.
    const int wait = headless ? 1 : qMax(1, reading.secondsLeft - kWatchFinalSeconds);
    watchTimer_.start(wait * 1000);
}

void VoteDemo::RequestStop()
{
    // Stopping the timer first keeps a queued Watch from reopening the dialog after the close.
    watchTimer_.stop();
    vote_.Close(); // reads the dialog a last time, if it is open
}

void VoteDemo::Finish()
{
    // With a window the dialog is only open now and then, so the last reading may be from the start
    // of the vote: one more look tells where the vote stands now.
    const VoteReading& last = vote_.LastReading();
    // Skipped when the vote never started, is known to have ended, or a Watch is running now,
    // since Watch would return at once then.
    if (started_ && !last.ended && !vote_.IsWatching())
        vote_.Watch(item_, 0, true);
}

QString VoteDemo::State() const
{
    const VoteReading& vote = vote_.LastReading();
    // The order matters: not started wins over any reading, and ended wins over seen.
    if (!started_)
        return QStringLiteral("not started");
    if (vote.ended)
        return QStringLiteral("ended");
    return vote.seen ? QStringLiteral("running") : QStringLiteral("started");
}

QString VoteDemo::WinnerLine(const VoteReading& final) const
{
    const QList<int> leaders = final.Leaders();
    const QString question = stage_.Options().voteQuestion;
    if (leaders.isEmpty())
        return QStringLiteral("投票结束：%1 没有人投票").arg(question);
    QStringList names;
    for (int i : leaders)
        names << final.AnswerName(i);
    // All leaders share this count, so the first one's is used in the tie line; two answers at 5
    // votes are both named with 5.
    const int votes = final.counts.at(leaders.first());
    if (leaders.size() > 1)
        return QStringLiteral("投票结束：%1 平局，%2 各得 %3 票")
            .arg(question, names.join(QStringLiteral("、")))
            .arg(votes);
    return QStringLiteral("投票结束：%1 胜出的是 %2（%3 票，%4）")
        .arg(question, names.first())
        .arg(votes)
        .arg(final.percents.at(leaders.first()));
}

void VoteDemo::HandleVoteEnded(const VoteReading& final)
{
    const QString line = WinnerLine(final);
    stage_.Print(QStringLiteral("vote ended: %1 votes").arg(final.Total()));
    // winnerAnnounced_ is set only when the moderator's line was sent, so an unsent line leaves
    // announced empty.
    if (stage_.Moderator().Say(line))
        winnerAnnounced_ = line;
    stage_.Snapshot(QStringLiteral("demo_vote_result"));
}

QJsonObject VoteDemo::ReportJson() const
{
    const VoteReading& vote = vote_.LastReading();
    QJsonArray answers;
    // Four answer slots; a slot with no text and no votes is left out, and answer numbers and
    // leaders are given from 1.
    for (int i = 0; i < 4; ++i) {
        if (vote.answers.at(i).isEmpty() && vote.counts.at(i) == 0)
            continue;
        answers.append(QJsonObject{{QStringLiteral("number"), i + 1},
                                   {QStringLiteral("text"), vote.answers.at(i)},
                                   {QStringLiteral("votes"), vote.counts.at(i)},
                                   {QStringLiteral("percent"), vote.percents.at(i)}});
    }
    QJsonArray leaders;
    for (int i : vote.Leaders())
        leaders.append(i + 1);
    return QJsonObject{
        {QStringLiteral("question"), stage_.Options().voteQuestion},
        {QStringLiteral("state"), State()},
        {QStringLiteral("seconds_left"), vote.seen ? vote.secondsLeft : -1},
        {QStringLiteral("votes"), vote.Total()},
        {QStringLiteral("answers"), answers},
        {QStringLiteral("leaders"), leaders},
        {QStringLiteral("announced"), winnerAnnounced_},
    };
}

QStringList VoteDemo::ReportLines() const
{
    const VoteReading& vote = vote_.LastReading();
    QString state = State();
    // Only the running state carries the seconds left, taken from the last reading.
    if (state == QLatin1String("running"))
        state = QStringLiteral("running, %1 s left").arg(vote.secondsLeft);
    QStringList answers;
    for (int i = 0; i < 4; ++i) {
        // Same filter as ReportJson: a slot shows when it has text or votes.
        if (!vote.answers.at(i).isEmpty() || vote.counts.at(i) > 0)
            answers
                << QStringLiteral("%1 %2 (%3)").arg(vote.AnswerName(i)).arg(vote.counts.at(i)).arg(vote.percents.at(i));
    }
    QStringList leaders;
    for (int i : vote.Leaders())
        leaders << vote.AnswerName(i);
    QStringList lines;
    lines << QStringLiteral("  vote: \"%1\" %2: %3 votes counted; %4; %5 %6")
                 .arg(stage_.Options().voteQuestion, state)
                 .arg(vote.Total())
                 .arg(answers.isEmpty() ? QStringLiteral("no result seen") : answers.join(QStringLiteral(", ")))
                 .arg(vote.ended ? QStringLiteral("winner:") : QStringLiteral("leading:"))
                 .arg(leaders.isEmpty() ? QStringLiteral("none") : leaders.join(QStringLiteral(" and ")));
    if (!winnerAnnounced_.isEmpty())
        lines << QStringLiteral("  announced: %1").arg(winnerAnnounced_);
    return lines;
}
