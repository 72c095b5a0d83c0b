#include "DemoSummary.h"

#include "VelmarDanmuSystem.h"

#include <algorithm>
#include <cmath>

namespace {

const char* const kKindNames[DemoSummary::KindCount] = {"chat", "gift", "user count", "fans level", "fireworks",
    "room guard", "live status", "gag", "error", "login answer", "publish", "other"};

QString Ms(double ms)
{
    return QString::number(ms, 'f', ms < 10 ? 2 : 1) + QStringLiteral(" ms");
}

} // namespace

DemoSummary::DemoSummary(QObject* parent)
    : QObject(parent)
{
}

void DemoSummary::Start()
{
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    const auto count = [this](Kind kind) { return [this, kind](auto&&...) { ++received_[kind]; }; };
    connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, this, count(Chat));
    connect(chat, &VelmarDanmuSystem::ReceiveGiftMessage, this, count(Gift));
    connect(chat, &VelmarDanmuSystem::ReceiveUserCountMessage, this, count(UserCount));
    connect(chat, &VelmarDanmuSystem::ReceiveFansLevelMessage, this, count(FansLevel));
    connect(chat, &VelmarDanmuSystem::ReceiveFireworksMessage, this, count(Fireworks));
    connect(chat, &VelmarDanmuSystem::ReceiveRoomGuardMessage, this, count(RoomGuard));
    connect(chat, &VelmarDanmuSystem::ReceiveLiveStatusMessage, this, count(LiveStatus));
    connect(chat, &VelmarDanmuSystem::ReceiveGagMessage, this, count(Gag));
    connect(chat, &VelmarDanmuSystem::ReceiveErrorMessage, this, count(Error));
    connect(chat, &VelmarDanmuSystem::ReceiveLoginRespMessage, this, count(LoginAnswer));
    connect(chat, &VelmarDanmuSystem::ReceiveDispatchPublishMessage, this, count(Publish));
    connect(chat, &VelmarDanmuSystem::ReceiveOtherMessage, this, count(Other));
}

int DemoSummary::ReceivedTotal() const
{
    int total = 0;
    for (int n : received_)
        total += n;
    return total;
}

double DemoSummary::FrameMs(double percentile) const
{
    if (frameNs_.empty())
        return 0;
    std::vector<qint64> sorted = frameNs_;
    std::sort(sorted.begin(), sorted.end());
    const double rank = std::ceil(percentile / 100.0 * double(sorted.size()));
    const size_t index = size_t(std::clamp(rank, 1.0, double(sorted.size()))) - 1;
    return double(sorted[index]) / 1e6;
}

QJsonObject DemoSummary::Json() const
{
    QJsonObject received;
    for (int k = 0; k < KindCount; ++k)
        received.insert(QLatin1String(kKindNames[k]), received_[k]);
    received.insert(QStringLiteral("total"), ReceivedTotal());

    QJsonArray answers;
    for (int i = 0; i < 4; ++i) {
        answers.append(QJsonObject{{QStringLiteral("answer"), vote.answers.value(i)},
            {QStringLiteral("count"), vote.counts.value(i)}, {QStringLiteral("percent"), vote.percents.value(i)}});
    }
    QJsonArray leaders;
    for (int i : vote.Leaders())
        leaders.append(i + 1);
    const QJsonObject voteJson{{QStringLiteral("question"), question}, {QStringLiteral("started"), voteStarted},
        {QStringLiteral("ended"), vote.ended}, {QStringLiteral("total"), vote.Total()},
        {QStringLiteral("answers"), answers}, {QStringLiteral("leaders"), leaders},
        {QStringLiteral("announced"), winnerAnnounced}};

    QJsonArray placed;
    for (const auto& overlay : overlays) {
        const QRect& r = overlay.second;
        placed.append(QJsonObject{{QStringLiteral("class"), overlay.first}, {QStringLiteral("x"), r.x()},
            {QStringLiteral("y"), r.y()}, {QStringLiteral("width"), r.width()}, {QStringLiteral("height"), r.height()}});
    }

    QJsonObject json{{QStringLiteral("seconds"), seconds}, {QStringLiteral("headless"), headless},
        {QStringLiteral("canvas"), canvas}, {QStringLiteral("fps"), fps}, {QStringLiteral("login"), login},
        {QStringLiteral("chat_login_ms"), chatLoginMs}, {QStringLiteral("first_frame_ms"), firstFrameMs},
        {QStringLiteral("received"), received},
        {QStringLiteral("sent"), QJsonObject{{QStringLiteral("chat_lines"), linesSent}, {QStringLiteral("bans"), bansSent},
                                     {QStringLiteral("keywords"), QJsonArray::fromStringList(keywords)}}},
        {QStringLiteral("vote"), voteJson}, {QStringLiteral("overlays"), placed},
        {QStringLiteral("frames"), QJsonObject{{QStringLiteral("count"), Frames()}, {QStringLiteral("median_ms"), FrameMs(50)},
                                       {QStringLiteral("p99_ms"), FrameMs(99)}}},
        {QStringLiteral("snapshots"), QJsonArray::fromStringList(snapshots)},
        {QStringLiteral("snapshot_dir"), snapshotDir}};
    if (songsFollowed) {
        json.insert(QStringLiteral("music"), QJsonObject{{QStringLiteral("shown"), songs},
                                                 {QStringLiteral("titles"), QJsonArray::fromStringList(songTitles)}});
    }
    return json;
}

QString DemoSummary::AnswerName(const VoteReading& reading, int index)
{
    const QString text = reading.answers.value(index);
    return text.isEmpty() ? QString::number(index + 1) : QStringLiteral("%1 %2").arg(index + 1).arg(text);
}

QString DemoSummary::Text() const
{
    QStringList lines;
    lines << QStringLiteral("velmar_host demo summary");
    lines << QStringLiteral("  run: %1 s %2, %3 at %4 fps")
                 .arg(seconds, 0, 'f', 1)
                 .arg(headless ? QStringLiteral("headless") : QStringLiteral("with a window"))
                 .arg(canvas)
                 .arg(fps);
    lines << QStringLiteral("  login: %1; chat %2")
                 .arg(login, chatLoginMs >= 0 ? QStringLiteral("logged in %1 ms after start").arg(chatLoginMs)
                                              : QStringLiteral("never logged in"));
    QStringList kinds;
    for (int k = 0; k < KindCount; ++k)
        kinds << QStringLiteral("%1 %2").arg(received_[k]).arg(QLatin1String(kKindNames[k]));
    lines << QStringLiteral("  received: %1 messages: %2").arg(ReceivedTotal()).arg(kinds.join(QStringLiteral(", ")));
    lines << QStringLiteral("  sent: %1 chat lines, %2 bans (keywords %3)")
                 .arg(linesSent)
                 .arg(bansSent)
                 .arg(keywords.join(QLatin1Char(';')));

    QString state = !voteStarted ? QStringLiteral("not started")
        : vote.ended             ? QStringLiteral("ended")
        : vote.seen              ? QStringLiteral("running, %1 s left").arg(vote.secondsLeft)
                                 : QStringLiteral("started");
    QStringList answers;
    for (int i = 0; i < 4; ++i) {
        if (!vote.answers.at(i).isEmpty() || vote.counts.at(i) > 0)
            answers << QStringLiteral("%1 %2 (%3)").arg(AnswerName(vote, i)).arg(vote.counts.at(i)).arg(vote.percents.at(i));
    }
    QStringList leaders;
    for (int i : vote.Leaders())
        leaders << AnswerName(vote, i);
    lines << QStringLiteral("  vote: \"%1\" %2: %3 votes counted; %4; %5 %6")
                 .arg(question, state)
                 .arg(vote.Total())
                 .arg(answers.isEmpty() ? QStringLiteral("no result seen") : answers.join(QStringLiteral(", ")))
                 .arg(vote.ended ? QStringLiteral("winner:") : QStringLiteral("leading:"))
                 .arg(leaders.isEmpty() ? QStringLiteral("none") : leaders.join(QStringLiteral(" and ")));
    if (!winnerAnnounced.isEmpty())
        lines << QStringLiteral("  announced: %1").arg(winnerAnnounced);
    for (const auto& overlay : overlays) {
        const QRect& r = overlay.second;
        lines << QStringLiteral("  overlay: %1 at %2,%3 size %4x%5")
                     .arg(overlay.first)
                     .arg(r.x())
                     .arg(r.y())
                     .arg(r.width())
                     .arg(r.height());
    }
    if (songsFollowed) {
        lines << QStringLiteral("  music: %1 lines shown, %2 different: %3")
                     .arg(songs.size())
                     .arg(songTitles.size())
                     .arg(songTitles.isEmpty() ? QStringLiteral("none") : songTitles.join(QStringLiteral(" | ")));
    }
    lines << QStringLiteral("  frames: %1 rendered; frame time median %2, p99 %3; first frame %4 ms after start")
                 .arg(Frames())
                 .arg(Ms(FrameMs(50)), Ms(FrameMs(99)))
                 .arg(firstFrameMs);
    lines << QStringLiteral("  snapshots: %1 in %2").arg(snapshots.size()).arg(snapshotDir);
    return lines.join(QLatin1Char('\n'));
}
