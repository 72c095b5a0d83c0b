/*
 * Simulates a live room's audience on top of SimPlatform, broadcasting viewer chat, votes, gifts,
 * join notices and audience counts to every chat server the platform holds. A 50 ms ticker drives
 * Step, which spends a chat budget on Emit calls; each Emit picks a viewer through PickViewer and
 * then votes, gifts or chats. Streamer lines arrive through each opened session and can open or
 * close a poll, and the poll window is shared state that Emit reads. Every random choice comes
 * from rng_, so adding, removing or reordering a draw changes every later outcome for the same
 * seed.
 */
#include "SimLiveRoom.h"

#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "SimPlatform.h"

#include <QJsonObject>

#include <algorithm>

namespace {

const QStringList kChineseNames = {
    QStringLiteral("风吹麦浪"), QStringLiteral("夜猫子"), QStringLiteral("小鱼干"), QStringLiteral("路过的观众"),
    QStringLiteral("星河滚烫"), QStringLiteral("一颗柠檬"), QStringLiteral("橘子汽水"), QStringLiteral("老王不在家"),
    QStringLiteral("山海经"), QStringLiteral("今天也要加油"), QStringLiteral("慢慢来"), QStringLiteral("白开水"),
};
const QStringList kLatinNames = {
    QStringLiteral("PixelKnight"), QStringLiteral("ByteRunner"), QStringLiteral("Neko"), QStringLiteral("Lumen"),
    QStringLiteral("frostbyte"), QStringLiteral("Kai"), QStringLiteral("MangoTango"), QStringLiteral("zero_cool"),
};
const QStringList kPhrases = {
    QStringLiteral("主播今天状态不错啊，这波操作666"),
    QStringLiteral("gg wp, 下一局加油!"),
    QStringLiteral("这个BGM叫什么名字？求歌名 please"),
    QStringLiteral("哈哈哈哈哈哈"),
    QStringLiteral("来了来了"),
    QStringLiteral("nice shot!"),
    QStringLiteral("主播能不能讲讲这个出装思路"),
    QStringLiteral("打卡 day 37"),
    QStringLiteral("画质好清晰"),
    QStringLiteral("lol that was close"),
    QStringLiteral("前面的等等我"),
    QStringLiteral("弹幕护体"),
};
// Each line here contains at least one entry of BanKeywords, so a moderator matching those
// keywords catches all of them.
const QStringList kBanBait = {
    QStringLiteral("低价代练，加微信 vx123456"),
    QStringLiteral("免费领皮肤点这里 www.scam.invalid"),
    QStringLiteral("刷钻石找我，量大从优"),
};

} // namespace

QStringList SimLiveRoom::BanKeywords()
{
    return {QStringLiteral("代练"), QStringLiteral("加微信"), QStringLiteral("免费领"), QStringLiteral("刷钻石")};
}

SimLiveRoom::SimLiveRoom(SimPlatform* platform, const Options& options, QObject* parent)
    : QObject(parent)
    , platform_(platform)
    , options_(options)
    , rng_(options.seed)
{
    // Counts the platform's live-status signals; the room itself never sends one.
    connect(platform_, &SimPlatform::LiveStatusChanged, this, [this] { ++tally_.liveStatus; });
    const int count = qMax(1, options_.viewers);
    viewers_.reserve(count);
    for (int i = 0; i < count; ++i) {
        Viewer v;
        // The random offset stays below the stride of 37, so uids are distinct and increasing:
        // viewer 2 gets 200074 to 200103.
        v.uid = 200000 + i * 37 + int(rng_.bounded(30));
        const bool chinese = rng_.bounded(100) < 65;
        const QStringList& pool = chinese ? kChineseNames : kLatinNames;
        v.nickname = pool.at(int(rng_.bounded(pool.size())));
        // Nicknames are unique on the platform (a vote counts one per nickname); a suffix keeps
        // repeats apart, whether drawn late in the pool or twice early on.
        const bool taken = std::any_of(viewers_.cbegin(), viewers_.cend(),
                                       [&v](const Viewer& other) { return other.nickname == v.nickname; });
        // From the pool's midpoint on, the suffix is always added: with the 12 Chinese names that
        // is index 6 and up, and with the 8 Latin names, index 4 and up ("Kai_5").
        if (i >= pool.size() / 2 || taken)
            v.nickname += chinese ? QString::number(i) : QStringLiteral("_%1").arg(i);
        // Most viewers are low level, a few are veterans.
        const quint32 roll = rng_.bounded(100);
        // About 60% get levels 1 to 10, 30% get 10 to 29, and 10% get 30 to 59.
        v.level = roll < 60 ? 1 + int(rng_.bounded(10)) : roll < 90 ? 10 + int(rng_.bounded(20)) : 30 + int(rng_.bounded(30));
        v.permission = rng_.bounded(100) < 5 ? 1 : 0;
        v.guard = rng_.bounded(100) < 8 ? 1 + int(rng_.bounded(3)) : 0;
        v.fansLevel = rng_.bounded(100) < 50 ? 1 + int(rng_.bounded(15)) : 0;
        viewers_.append(v);
    }
    // The starting audience is 800 to 1199.
    audience_ = 800 + int(rng_.bounded(400));

    ticker_.setInterval(50);
    connect(&ticker_, &QTimer::timeout, this, &SimLiveRoom::Step);
    // Only servers the platform lists now are watched; sessions on servers added later go unseen.
    for (ChatSimServer* server : platform_->ChatServers())
        connect(server, &ChatSimServer::SessionOpened, this, &SimLiveRoom::WatchSession);
}

void SimLiveRoom::WatchSession(ChatSimSession* session)
{
    connect(session, &ChatSimSession::ChatLineReceived, this, &SimLiveRoom::HandleStreamerLine);
    connect(session, &ChatSimSession::BlockRequested, this, [this] { ++tally_.bansFromStreamer; });
}

void SimLiveRoom::HandleStreamerLine(const QString& content)
{
    ++tally_.linesFromStreamer;
    // The end marker is checked first because it also contains the poll word. qMin means it can
    // only shorten a poll; with no poll ever opened, the close time stays -1.
    if (content.contains(QStringLiteral("投票结束")))
        poll_close_ms_ = qMin(poll_close_ms_, clock_.elapsed());
    else if (content.contains(QStringLiteral("投票")))
        OpenPoll();
}

void SimLiveRoom::OpenPoll()
{
    // Reopening resets the last-poll count and every viewer's voted flag, while votesCast keeps
    // growing across polls.
    poll_open_ms_ = clock_.elapsed();
    poll_close_ms_ = poll_open_ms_ + options_.pollLengthMs;
    ++tally_.polls;
    tally_.votes = 0;
    tally_.votesFor.clear();
    for (Viewer& viewer : viewers_)
        viewer.voted = false;
}

void SimLiveRoom::Start()
{
    // last_ms_ must restart with the clock so that the first Step measures from Start.
    clock_.start();
    last_ms_ = 0;
    ticker_.start();
    // A negative pollStartMs leaves polls to streamer announcements only.
    if (options_.pollStartMs >= 0)
        QTimer::singleShot(options_.pollStartMs, this, &SimLiveRoom::OpenPoll);
}

void SimLiveRoom::Stop()
{
    ticker_.stop();
}

SimLiveRoom::Viewer& SimLiveRoom::PickViewer()
{
    // Joined viewers do the talking; a newcomer joins first.
    Viewer& v = viewers_[int(rng_.bounded(viewers_.size()))];
    // A viewer joins on their first pick. Every server gets the fan-level notice before the guard
    // notice, and tally_.guards counts only guard notices.
    if (!v.joined) {
        v.joined = true;
        ++tally_.joins;
        const auto broadcast = [this](const QJsonObject& obj) {
            for (ChatSimServer* server : platform_->ChatServers())
                server->Broadcast(obj);
        };
        if (v.fansLevel > 0)
            broadcast(ChatSimMessages::FansLevel(v.uid, v.fansLevel, v.nickname));
        if (v.guard > 0) {
            ++tally_.guards;
            broadcast(ChatSimMessages::RoomGuard(v.uid, v.nickname, platform_->Room().nickname, v.guard));
        }
    }
    return v;
}

QString SimLiveRoom::Phrase()
{
    return kPhrases.at(int(rng_.bounded(kPhrases.size())));
}

bool SimLiveRoom::SendChat(Viewer& viewer, const QString& content)
{
    QJsonObject line = ChatSimMessages::ChatLine(viewer.uid, viewer.nickname, content, viewer.level);
    line.insert(QStringLiteral("permission"), viewer.permission);
    line.insert(QStringLiteral("guard"), viewer.guard);
    // The cmdid kind lets each server's delivery counter be compared before and after the
    // broadcast.
    const QString kind = line.value(QStringLiteral("cmdid")).toString();
    bool delivered = false;
    for (ChatSimServer* server : platform_->ChatServers()) {
        const int before = server->Delivered(kind);
        server->Broadcast(line);
        // Delivery counts if any server's count for this kind rose.
        delivered = delivered || server->Delivered(kind) > before;
    }
    ++tally_.chatLines;
    return delivered;
}

void SimLiveRoom::Step()
{
    const qint64 now = clock_.elapsed();
    const qint64 elapsed = now - last_ms_;
    last_ms_ = now;
    // At 8 lines per second, a 50 ms tick adds 0.4, so a line goes out about every third tick; the
    // fraction carries over.
    chat_budget_ += options_.chatPerSecond * double(elapsed) / 1000.0;
    // Never more than a second's worth at once, however late the timer fired.
    chat_budget_ = qMin(chat_budget_, qMax(1.0, options_.chatPerSecond));
    while (chat_budget_ >= 1.0) {
        chat_budget_ -= 1.0;
        Emit(int(now));
    }
    if (now >= next_count_ms_) {
        next_count_ms_ = now + 2000;
        // The audience moves by -25 to +35 every two seconds, so it drifts upward, and it never
        // drops below 10.
        audience_ = qMax(10, audience_ + int(rng_.bounded(61)) - 25);
        for (ChatSimServer* server : platform_->ChatServers())
            server->Broadcast(ChatSimMessages::UserCount(audience_));
        ++tally_.userCounts;
        // The live status follows the ingest (SimPlatform sends its notices). The draw that once
        // decided a random drop stays, so a seed still gives the same audience.
        (void)rng_.bounded(100);
    }
}

void SimLiveRoom::Emit(int sinceStartMs)
{
    Viewer& viewer = PickViewer();
    // The window is half-open, [open, close). A poll_open_ms_ of -1 means no poll has opened.
    const bool polling = poll_open_ms_ >= 0 && sinceStartMs >= poll_open_ms_ && sinceStartMs < poll_close_ms_;
    const quint32 roll = rng_.bounded(100);

    // While polling, 45% of picks of a viewer who has not voted become votes; everyone else falls
    // through to the other kinds.
    if (polling && !viewer.voted && roll < 45) {
        // Answer weights 40/30/20/10; some add a word after the digit.
        const quint32 w = rng_.bounded(100);
        const int answer = w < 40 ? 1 : w < 70 ? 2 : w < 90 ? 3 : 4;
        viewer.voted = true;
        ++tally_.votes;
        ++tally_.votesCast;
        ++tally_.votesFor[answer];
        // A third of votes carry a word after the digit. votesDelivered counts only votes some
        // server reported delivering.
        if (SendChat(viewer, rng_.bounded(3) == 0 ? QStringLiteral("%1 冲冲冲").arg(answer) : QString::number(answer)))
            ++tally_.votesDelivered;
        return;
    }
    const quint32 kind = rng_.bounded(100);
    // With a non-empty gift list, 12% of picks send gifts. With an empty list, those picks fall
    // through, so ban bait takes 15% instead of 3%.
    if (kind < 12) {
        const QList<SimGift> gifts = platform_->Room().gifts;
        if (!gifts.isEmpty()) {
            const SimGift& gift = gifts.at(int(rng_.bounded(gifts.size())));
            // A gift priced 1000 or more is sent once; cheaper ones go in counts of 1 to 9.
            const int count = gift.price >= 1000 ? 1 : 1 + int(rng_.bounded(9));
            platform_->SendGift(viewer.nickname, gift.id, count);
            ++tally_.gifts;
            return;
        }
    }
    if (kind < 15) {
        SendChat(viewer, kBanBait.at(int(rng_.bounded(kBanBait.size()))));
        ++tally_.banBait;
        return;
    }
    SendChat(viewer, Phrase());
}

QString SimLiveRoom::Summary() const
{
    QString votes;
    // QMap iterates keys in ascending order, giving text such as " 1:5 2:3 4:1".
    for (auto it = tally_.votesFor.constBegin(); it != tally_.votesFor.constEnd(); ++it)
        votes += QStringLiteral(" %1:%2").arg(it.key()).arg(it.value());
    // Each .arg fills the lowest remaining placeholder, so tally_.polls, the twelfth argument,
    // lands in %12 even though %12 sits early in the text.
    return QStringLiteral(
               "simulator sent: %1 chat lines (%2 votes in the last of %12 polls,%3; %4 to be banned), %5 gifts, "
               "%6 joins, %7 guard notices, %8 audience counts, %9 live-status changes\n"
               "simulator received from the kit: %10 chat lines, %11 ban requests; the room's block list holds "
               "%13 viewers, its gift log %14 gifts")
        .arg(tally_.chatLines)
        .arg(tally_.votes)
        .arg(votes.isEmpty() ? QStringLiteral(" none") : votes)
        .arg(tally_.banBait)
        .arg(tally_.gifts)
        .arg(tally_.joins)
        .arg(tally_.guards)
        .arg(tally_.userCounts)
        .arg(tally_.liveStatus)
        .arg(tally_.linesFromStreamer)
        .arg(tally_.bansFromStreamer)
        .arg(tally_.polls)
        .arg(platform_->Room().blocks.size())
        .arg(platform_->Room().giftLog.size());
}
