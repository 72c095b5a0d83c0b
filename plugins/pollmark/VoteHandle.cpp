/*
 * Keeps the single vote of the process. Start clears the voters and counts, sets the remaining
 * time and connects to the chat system, whose messages become votes until Stop or the timer ends
 * the vote. Each timer tick takes one second off the remaining time, whatever the tick's real
 * length. StateChange and InfoChange tell listeners about starts, stops and new votes.
 */
#include "VoteHandle.h"

#include "VelmarDanmuSystem.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPollmark, "velmar.pollmark", QtInfoMsg)

VoteHandle::VoteHandle()
{
    // VELMAR_TEST_POLLMARK_TICK_MS (milliseconds, > 0; default one second): a test hook, not a
    // setting, that lets automated runs (the vote tests) go through the 60 ticks faster; the count of
    // ticks, and so every visible step of the countdown, stays the same.
    bool ok = false;
    const int tickMs = qEnvironmentVariableIntValue("VELMAR_TEST_POLLMARK_TICK_MS", &ok);
    timer_.setInterval(ok && tickMs > 0 ? tickMs : kTickMs);
    connect(&timer_, &QTimer::timeout, this, &VoteHandle::HandleTimeout);
}

VoteHandle::~VoteHandle() = default;

void VoteHandle::Start()
{
    voters_.clear();
    counts_ = {0, 0, 0, 0};
    started_ = true;
    // highest_ starts at 1, not 0, so an answer with no votes is never marked leading.
    highest_ = 1;
    remaining_ = kDurationSeconds;
    timer_.start();
    // UniqueConnection keeps a repeated Start from connecting the chat slot twice, which would
    // count each message twice.
    connect(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveChatMessage, this,
        &VoteHandle::HandleChatMessage, Qt::UniqueConnection);
    qCDebug(lcPollmark) << "vote started";
    emit StateChange(true);
}

void VoteHandle::Stop()
{
    started_ = false;
    remaining_ = 0.0f;
    timer_.stop();
    if (VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false))
        disconnect(chat, nullptr, this, nullptr);
    qCDebug(lcPollmark) << "vote stopped";
    emit StateChange(false);
}

VoteHandle::AnswerState VoteHandle::GetAnswerState(int n) const
{
    AnswerState state;
    if (n < 1 || n > 4)
        return state;
    state.count = counts_.at(n - 1);
    state.total = voters_.size();
    state.ratio = state.total > 0 ? float(state.count) / float(state.total) : 0.0f;
    state.percent = int(state.ratio * 100.0f);
    // Every answer tied with the top count is leading: counts 3, 3, 1, 0 make answers 1 and 2
    // leading. percent truncates, so 1 vote of 3 shows 33.
    state.leading = state.count >= highest_;
    return state;
}

void VoteHandle::SetTopic(const QString& question, const QStringList& answers)
{
    question_ = question;
    answers_ = answers;
}

QVariantList VoteHandle::GetCountsVariant() const
{
    QVariantList out;
    for (int count : counts_)
        out << count;
    return out;
}

void VoteHandle::HandleChatMessage(Danmu_ChatMessage& msg)
{
    if (!started_)
        return;
    const QString content = msg.content;
    const QString nickname = msg.fromname;
    // Each nickname votes only once. A message that matches no digit records nothing, so its
    // sender can still vote later, but InfoChange is emitted even then.
    if (voters_.contains(nickname) || content.isEmpty())
        return;
    // Only the ASCII digits count: a leading space or a full-width digit is no vote.
    static const QChar kDigits[4] = {QLatin1Char('1'), QLatin1Char('2'), QLatin1Char('3'), QLatin1Char('4')};
    const QChar first = content.at(0);
    for (int i = 0; i < 4; ++i) {
        if (first == kDigits[i]) {
            voters_.insert(nickname, i + 1);
            counts_[i] += 1;
            if (counts_[i] > highest_)
                highest_ = counts_[i];
            break;
        }
    }
    emit InfoChange();
}

void VoteHandle::HandleTimeout()
{
    if (!started_)
        return;
    remaining_ -= 1.0f;
    // The 0.01 margin makes sure the vote stops on the tick that brings the float down to zero,
    // even after rounding.
    if (remaining_ <= 0.01f)
        Stop();
}
