/*
 * Gathers a ShowRecord while a show runs, from the chat system's audience, chat, gift, ban and fan
 * signals and from plug-in objects that report speech and votes. Begin resets the record and the
 * timer and turns recording on; every handler ignores its signal while recording is off. End
 * stamps the duration, closes a vote still open and turns recording off. Welcomes are matched
 * across two handlers: arrivals wait in arrivals_ for a sent line that names them, and sent lines
 * wait in sent_ for an arrival they name, each for kWelcomeWithinMs.
 */
#include "ShowRecorder.h"

#include "PluginLoader.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuMessage.h"
#include "VelmarDanmuSystem.h"

#include <QVariant>

ShowRecorder::ShowRecorder(QObject* parent)
    : QObject(parent)
{
    since_.start();
    // Times come from since_, which Begin restarts, so they count from the show's start.
    now_ = [this]() { return since_.elapsed(); };
}

void ShowRecorder::AttachChat()
{
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    // UniqueConnection lets AttachChat run more than once without counting any message twice.
    connect(chat, &VelmarDanmuSystem::ReceiveUserCountMessage, this, &ShowRecorder::HandleUserCount, Qt::UniqueConnection);
    connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, this, &ShowRecorder::HandleChat, Qt::UniqueConnection);
    connect(chat, &VelmarDanmuSystem::ReceiveGiftMessage, this, &ShowRecorder::HandleGift, Qt::UniqueConnection);
    connect(chat, &VelmarDanmuSystem::ReceiveGagMessage, this, &ShowRecorder::HandleGag, Qt::UniqueConnection);
    connect(chat, &VelmarDanmuSystem::ReceiveFansLevelMessage, this, &ShowRecorder::HandleFansLevel, Qt::UniqueConnection);
    connect(chat, &VelmarDanmuSystem::ConnectSendJson, this, &ShowRecorder::HandleSent, Qt::UniqueConnection);
}

void ShowRecorder::AttachPlugins(const PluginLoader& plugins)
{
    for (const auto& plugin : plugins.Plugins()) {
        if (!plugin->library)
            continue;
        // Both exports are optional; each returned object goes to the matching Attach method,
        // which ignores null.
        if (auto fn = reinterpret_cast<QObject* (*)()>(plugin->library->resolve("SpeakchatMonitor")))
            AttachSpeech(fn());
        if (auto fn = reinterpret_cast<QObject* (*)()>(plugin->library->resolve("PollmarkMonitor")))
            AttachVotes(fn());
    }
}

void ShowRecorder::AttachSpeech(QObject* monitor)
{
    // The monitor already attached is skipped, since connecting it again would count each signal
    // twice.
    if (!monitor || monitor == speech_)
        return;
    speech_ = monitor;
    // By signature: the host has no headers of the plug-in.
    connect(monitor, SIGNAL(PlaybackStarted(QString, double)), this, SLOT(HandleSpoken()));
    connect(monitor, SIGNAL(SentencesDropped(int)), this, SLOT(HandleDropped(int)));
    connect(monitor, SIGNAL(SentencesSkippedStale(int)), this, SLOT(HandleDropped(int)));
    connect(monitor, SIGNAL(SentenceFailed(QString)), this, SLOT(HandleSpeechFailed()));
    connect(monitor, SIGNAL(PlaybackFailed(QString)), this, SLOT(HandleSpeechFailed()));
}

void ShowRecorder::AttachVotes(QObject* votes)
{
    if (!votes || votes == votes_)
        return;
    votes_ = votes;
    connect(votes, SIGNAL(StateChange(bool)), this, SLOT(HandleVoteState(bool)));
}

void ShowRecorder::Begin()
{
    // Everything gathered for an earlier show is dropped, and the restarted timer puts this show's
    // first times near 0.
    record_ = ShowRecord();
    since_.restart();
    record_.started = QDateTime::currentDateTime();
    record_.streamer = VelmarBaseDataCenter::nick_name_;
    // A room id of 0 or less leaves the room empty.
    record_.room = VelmarBaseDataCenter::room_id_ > 0 ? QString::number(VelmarBaseDataCenter::room_id_) : QString();
    arrivals_.clear();
    sent_.clear();
    // -1 means no vote was seen starting in this show, so a vote begun earlier is not reported
    // when it ends.
    vote_started_ms_ = -1;
    recording_ = true;
}

void ShowRecorder::End()
{
    if (!recording_)
        return;
    record_.durationMs = Now();
    // A vote still running when the show ends is reported as it stood.
    if (vote_started_ms_ >= 0)
        HandleVoteState(false);
    // Recording is turned off only after the vote is closed, because HandleVoteState returns at
    // once when not recording.
    recording_ = false;
}

void ShowRecorder::HandleUserCount(Danmu_UserCountMessage& msg)
{
    if (recording_ && msg.count >= 0)
        record_.viewers.append(qMakePair(Now(), msg.count));
}

void ShowRecorder::HandleChat(Danmu_ChatMessage&)
{
    if (recording_)
        record_.chat.append(Now());
}

void ShowRecorder::HandleGift(Danmu_GiftMessage& msg)
{
    // Gifts to the streamer's own room that the room's gift list knows, as the thanks count them.
    if (!recording_ || msg.gift.id < 0 || (VelmarBaseDataCenter::room_id_ > 0 && msg.roomid != VelmarBaseDataCenter::room_id_))
        return;
    // A count under 1 is recorded as one gift.
    record_.gifts.append(ShowRecord::Gift{Now(), msg.nickname, msg.gift.name, std::max(1, msg.count)});
}

void ShowRecorder::HandleGag(Danmu_GagMessage& msg)
{
    if (!recording_)
        return;
    // Action 1 records a ban and 0 a release; any other action is ignored.
    if (msg.action == 1)
        record_.bans.append(ShowRecord::Ban{Now(), msg.blockname, msg.operatename, msg.msg});
    else if (msg.action == 0)
        ++record_.releases;
}

void ShowRecorder::HandleFansLevel(Danmu_FansLevelMessage& msg)
{
    if (!recording_ || msg.fansname.isEmpty())
        return;
    const qint64 now = Now();
    for (int i = 0; i < sent_.size(); ++i) {
        // An arrival named by a line sent within kWelcomeWithinMs is a welcome dated at the send
        // time; that line is used up and can welcome nobody else.
        if (now - sent_.at(i).first <= kWelcomeWithinMs && sent_.at(i).second.contains(msg.fansname)) {
            record_.welcomes.append(ShowRecord::Welcome{sent_.at(i).first, msg.fansname});
            sent_.removeAt(i);
            return;
        }
    }
    // Otherwise the arrival waits, with one entry per name: a later arrival under the same name
    // replaces the time.
    arrivals_.insert(msg.fansname, now);
}

void ShowRecorder::HandleSent(int, ushort, QJsonObject msg)
{
    if (!recording_ || msg.value(QStringLiteral("cmdid")).toString() != QLatin1String("chatmessage"))
        return;
    const QString text = msg.value(QStringLiteral("content")).toString();
    const qint64 now = Now();
    // sent_ is appended in time order, so all expired lines are at its front.
    while (!sent_.isEmpty() && now - sent_.constFirst().first > kWelcomeWithinMs)
        sent_.removeFirst();
    bool welcomed = false;
    // Expired arrivals are dropped along the way. The first remaining arrival the text names
    // becomes one welcome, and after that the scan only drops expired entries.
    for (auto it = arrivals_.begin(); it != arrivals_.end();) {
        if (now - it.value() > kWelcomeWithinMs) {
            it = arrivals_.erase(it);
        } else if (!welcomed && text.contains(it.key())) {
            record_.welcomes.append(ShowRecord::Welcome{now, it.key()});
            it = arrivals_.erase(it); // one welcome per arrival
            welcomed = true;
        } else {
            ++it;
        }
    }
    if (!welcomed)
        sent_.append(qMakePair(now, text));
}

void ShowRecorder::HandleSpoken()
{
    if (recording_)
        ++record_.spoken;
}

void ShowRecorder::HandleDropped(int count)
{
    if (recording_)
        record_.skipped += count;
}

void ShowRecorder::HandleSpeechFailed()
{
    if (recording_)
        ++record_.speechFailed;
}

void ShowRecorder::HandleVoteState(bool started)
{
    if (!recording_ || !votes_)
        return;
    if (started) {
        vote_started_ms_ = Now();
        return;
    }
    if (vote_started_ms_ < 0)
        return; // a vote that began before the show
    ShowRecord::Vote vote;
    vote.startedMs = vote_started_ms_;
    vote.endedMs = Now();
    // The vote object is read through its question, answers and counts properties. Answers {"a",
    // "b"} are padded to {"a", "b", "", ""} and missing counts to 0, so both lists have at least
    // four entries.
    vote.question = votes_->property("question").toString();
    vote.answers = votes_->property("answers").toStringList();
    while (vote.answers.size() < 4)
        vote.answers << QString();
    for (const QVariant& count : votes_->property("counts").toList())
        vote.counts << count.toInt();
    while (vote.counts.size() < 4)
        vote.counts << 0;
    record_.votes.append(vote);
    vote_started_ms_ = -1;
}
