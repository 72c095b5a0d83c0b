/*
 * Gathers the demo's closing figures and renders them as text and as JSON. Start connects every
 * message signal of the chat system to a counter indexed by Kind. The director fills in the public
 * fields and adds per-part sections, and AddFrame collects render times in nanoseconds. Text and
 * Json read the same state in the same order: run, login, received, sent, then the sections,
 * overlays, frames and snapshots. FrameMs turns the collected frame times into percentiles for
 * both outputs.
 */
#include "DemoSummary.h"

#include "DemoNumbers.h"

#include "VelmarDanmuSystem.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// Both name tables are indexed by Kind, so their entries must stay in the enum's order.
const char* const kKindNames[DemoSummary::KindCount] = {"chat", "gift", "user count", "fans level", "fireworks",
    "room guard", "live status", "gag", "error", "login answer", "publish", "other"};
/// The same kinds as keys of summary.json.
const char* const kKindKeys[DemoSummary::KindCount] = {"chat",      "gift",         "user_count",  "fans_level",
                                                       "fireworks", "room_guard",   "live_status", "gag",
                                                       "error",     "login_answer", "publish",     "other"};

QString Ms(double ms)
{
    // Times under 10 ms get two decimals and longer ones get one, for example 3.456 gives "3.46
    // ms" and 16.67 gives "16.7 ms".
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
    // count(kind) returns a lambda that takes and ignores any arguments, so one helper fits every
    // signal's signature. The kind is captured by value, so each connection increments its own
    // slot of received_.
    const auto count = [this](Kind kind) { return [this, kind](auto&&...) { ++received_[kind]; }; };
    // Calling Start a second time would add a second set of connections, and every message would
    // then be counted twice.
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
    // The third argument is the value used when no frames were recorded, which gives 0 ms.
    // Nanoseconds divided by 1e6 give milliseconds.
    return double(NearestRank(frameNs_, percentile, qint64(0))) / 1e6;
}

QString DemoSummary::Text() const
{
    QStringList lines;
    lines << QStringLiteral("velmar_demo summary");
    // The run time is shown with one decimal, for example "12.0 s".
    lines << QStringLiteral("  run: %1 s %2, %3 at %4 fps")
                 .arg(seconds, 0, 'f', 1)
                 .arg(headless ? QStringLiteral("headless") : QStringLiteral("with a window"))
                 .arg(canvas)
                 .arg(fps);
    // When loginPath is set, the login text becomes "<login> via <path>". A negative chatLoginMs
    // means the chat never logged in.
    lines << QStringLiteral("  login: %1; chat %2")
                 .arg(loginPath.isEmpty() ? login : QStringLiteral("%1 via %2").arg(login, loginPath), chatLoginMs >= 0 ? QStringLiteral("logged in %1 ms after start").arg(chatLoginMs)
                                              : QStringLiteral("never logged in"));
    QStringList kinds;
    for (int k = 0; k < KindCount; ++k)
        kinds << QStringLiteral("%1 %2").arg(received_[k]).arg(QLatin1String(kKindNames[k]));
    lines << QStringLiteral("  received: %1 messages: %2").arg(ReceivedTotal()).arg(kinds.join(QStringLiteral(", ")));
    lines << QStringLiteral("  sent: %1 chat lines, %2 bans (keywords %3)")
                 .arg(linesSent)
                 .arg(bansSent)
                 .arg(keywords.join(QLatin1Char(';')));

    // Section lines follow the "sent" line in the order the sections were first added.
    for (const Section& section : sections_)
        lines << section.lines;
    for (const auto& overlay : overlays) {
        const QRect& r = overlay.second;
        // An empty rectangle is reported as drawing nothing rather than with a zero size.
        if (r.isEmpty()) {
            lines << QStringLiteral("  overlay: %1 (draws nothing)").arg(overlay.first);
            continue;
        }
        lines << QStringLiteral("  overlay: %1 at %2,%3 size %4x%5")
                     .arg(overlay.first)
                     .arg(r.x())
                     .arg(r.y())
                     .arg(r.width())
                     .arg(r.height());
    }
    // The two-string arg fills %2 and %3 in one call, after %1 has taken the frame count. The
    // remaining arg then fills %4.
    lines << QStringLiteral("  frames: %1 rendered; frame time median %2, p99 %3; first frame %4 ms after start")
                 .arg(Frames())
                 .arg(Ms(FrameMs(50)), Ms(FrameMs(99)))
                 .arg(firstFrameMs);
    // The directory is printed even when no snapshot was taken.
    lines << QStringLiteral("  snapshots: %1 in %2").arg(snapshots.size()).arg(snapshotDir);
    return lines.join(QLatin1Char('\n'));
}

void DemoSummary::AddSection(const QString& key, const QJsonObject& json, const QStringList& lines)
{
    // A repeated key replaces the section where it already stands, so it keeps its first position
    // in the output.
    for (Section& section : sections_) {
        if (section.key == key) {
            section = Section{key, json, lines};
            return;
        }
    }
    sections_ << Section{key, json, lines};
}

// summary.json:
//   run        {seconds, mode ("headless" | "window"), canvas "WxH", fps}
//   login      {text ("nickname (room n)" or "failed: ..."), path (how the sign-in went), chat_logged_in,
//               chat_login_ms (-1: never)}
//   received   {total, chat, gift, user_count, fans_level, fireworks, room_guard, live_status, gag,
//               error, login_answer, publish, other}
//   sent       {chat_lines, bans, keywords [text]}
//   <section>  one object per overlay part, under its key (the vote: "vote")
//   overlays   [{class, x, y, width, height}] canvas pixels
//   frames     {rendered, median_ms, p99_ms, first_frame_ms}
//   snapshots  {dir, files [path]}
QJsonObject DemoSummary::Json() const
{
    // The total is stored alongside the per-kind counts, so readers need not add them up.
    QJsonObject received{{QStringLiteral("total"), ReceivedTotal()}};
    for (int k = 0; k < KindCount; ++k)
        received.insert(QLatin1String(kKindKeys[k]), received_[k]);
    QJsonArray placed;
    for (const auto& overlay : overlays) {
        const QRect& r = overlay.second;
        placed.append(QJsonObject{{QStringLiteral("class"), overlay.first},
                                  {QStringLiteral("x"), r.x()},
                                  {QStringLiteral("y"), r.y()},
                                  {QStringLiteral("width"), r.width()},
                                  {QStringLiteral("height"), r.height()}});
    }
    // The fixed keys here match the layout described above this method.
    QJsonObject json{
        {QStringLiteral("run"),
         QJsonObject{{QStringLiteral("seconds"), Rounded(seconds, 1)},
                     {QStringLiteral("mode"), headless ? QStringLiteral("headless") : QStringLiteral("window")},
                     {QStringLiteral("canvas"), canvas},
                     {QStringLiteral("fps"), fps}}},
        {QStringLiteral("login"), QJsonObject{{QStringLiteral("text"), login},
                                              {QStringLiteral("path"), loginPath},
                                              {QStringLiteral("chat_logged_in"), chatLoginMs >= 0},
                                              {QStringLiteral("chat_login_ms"), double(chatLoginMs)}}},
        {QStringLiteral("received"), received},
        {QStringLiteral("sent"), QJsonObject{{QStringLiteral("chat_lines"), linesSent},
                                             {QStringLiteral("bans"), bansSent},
                                             {QStringLiteral("keywords"), QJsonArray::fromStringList(keywords)}}},
        {QStringLiteral("overlays"), placed},
        {QStringLiteral("frames"), QJsonObject{{QStringLiteral("rendered"), Frames()},
                                               {QStringLiteral("median_ms"), Rounded(FrameMs(50), 3)},
                                               {QStringLiteral("p99_ms"), Rounded(FrameMs(99), 3)},
                                               {QStringLiteral("first_frame_ms"), double(firstFrameMs)}}},
        {QStringLiteral("snapshots"), QJsonObject{{QStringLiteral("dir"), snapshotDir},
                                                  {QStringLiteral("files"), QJsonArray::fromStringList(snapshots)}}},
    };
    // Sections are inserted after the fixed keys, so a section named like one of them, such as
    // "run", replaces that entry.
    for (const Section& section : sections_)
        json.insert(section.key, section.json);
    return json;
}
