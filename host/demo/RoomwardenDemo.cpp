#include "RoomwardenDemo.h"

#include "DemoModerator.h"
#include "DialogAutomation.h"
#include "HostLog.h"
#include "VelmarDanmuSystem.h"

#include <QEventLoop>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace {

constexpr char kDialog[] = "win_room_manage";
/// A gag message's action that bans (0 releases).
constexpr int kBanAction = 1;

/// A tab chosen as a click on it chooses it (the dialog records the click).
void ClickTab(DialogForm& form, int index)
{
    if (auto* tabs = form.Find<QTabWidget>(QStringLiteral("tabWidget"))) {
        emit tabs->tabBarClicked(index);
        tabs->setCurrentIndex(index);
    }
}

int Rows(DialogForm& form, const char* table)
{
    auto* view = form.Find<QTableWidget>(QLatin1String(table));
    return view ? view->rowCount() : -1;
}

} // namespace

RoomwardenDemo::RoomwardenDemo(DemoStage& stage, SceneItem* item, QObject* parent)
    : DemoPart(stage, item, parent)
{
}

QString RoomwardenDemo::TimedLine()
{
    return QStringLiteral("喜欢主播的点个关注，弹幕发数字参与投票～");
}

QString RoomwardenDemo::WelcomeTemplate()
{
    return QStringLiteral("欢迎 #观众# 进入直播间！");
}

void RoomwardenDemo::Start()
{
    if (stage_.Finishing())
        return;
    keywords_ = stage_.Moderator().Keywords();
    tally_.Start(TimedLine(), WelcomeTemplate());
    connect(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveGagMessage, this,
        [this](Danmu_GagMessage& msg) {
            // The server's answer repeats the ban's reason: only the plug-in's own bans count.
            if (msg.action == kBanAction && msg.msg == QString::fromUtf8(DemoSentTally::kKeywordBanReason))
                ++banAnswers_;
        });
    // The plug-in bans from here on. The moderator stops before the dialog opens: a ban it made
    // while the dialog is up would count as sent without being the plug-in's.
    stage_.Moderator().SetBanning(false);
    const int intervalIndex = kIntervalSeconds / 30 - 1; // 30, 60, 90, 120, 150 s
    const DialogAutomation::Outcome outcome = DialogAutomation::Configure(stage_.Scene(), item_,
        QLatin1String(kDialog), [&](DialogForm& form) {
            ClickTab(form, 0);
            form.SetChecked(QStringLiteral("block_open_check"), true);
            form.SetText(QStringLiteral("block_edit"), keywords_.join(QLatin1Char(';')));
            ClickTab(form, 1);
            blockRowsAtStart_ = Rows(form, "block_list_show");
            ClickTab(form, 2);
            giftRowsAtStart_ = Rows(form, "gift_list_show");
            ClickTab(form, 3);
            form.SetChecked(QStringLiteral("auto_speak_check"), true);
            form.SetValue(QStringLiteral("auto_speak_combo"), intervalIndex);
            form.SetText(QStringLiteral("auto_speak_edit"), TimedLine());
            ClickTab(form, 4);
            form.SetChecked(QStringLiteral("auto_welcome_check"), true);
            form.SetText(QStringLiteral("auto_welcome_edit"), WelcomeTemplate());
            form.Press(QStringLiteral("ok_btn"));
        });
    configured_ = outcome.confirmed;
    if (!configured_) {
        HostLogFailure("RoomwardenDemo::Start the room manager's dialog was not confirmed");
        stage_.Moderator().SetBanning(true); // nobody else bans
        return;
    }
    stage_.Print(QStringLiteral("room manager set up: %1 keywords, a timed line every %2 s, welcomes")
                     .arg(keywords_.size())
                     .arg(kIntervalSeconds));
}

void RoomwardenDemo::WaitForBanAnswers(int timeoutMs)
{
    if (banAnswers_ >= tally_.KeywordBans())
        return;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Connected after the counter (Start), so it sees the count with this answer in it.
    connect(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveGagMessage, &loop,
        [this, &loop](Danmu_GagMessage&) {
            if (banAnswers_ >= tally_.KeywordBans())
                loop.quit();
        });
    limit.start(timeoutMs);
    loop.exec();
    if (banAnswers_ < tally_.KeywordBans())
        HostLogFailure("RoomwardenDemo::Finish %d of %d bans unanswered after %d ms",
            tally_.KeywordBans() - banAnswers_, tally_.KeywordBans(), timeoutMs);
}

void RoomwardenDemo::Finish()
{
    if (!configured_)
        return;
    // The run has ended but the chat still goes on. A ban answered while the block list loads
    // would be in the loaded list and added again by its answer: the plug-in stops banning, and
    // the records are read once every ban it sent has been answered.
    const DialogAutomation::Outcome off = DialogAutomation::Configure(stage_.Scene(), item_,
        QLatin1String(kDialog), [&](DialogForm& form) {
            ClickTab(form, 0);
            form.SetChecked(QStringLiteral("block_open_check"), false);
            form.Press(QStringLiteral("ok_btn"));
        });
    blockingOff_ = off.confirmed;
    if (!blockingOff_)
        HostLogFailure("RoomwardenDemo::Finish keyword blocking could not be switched off; the records may still change");
    WaitForBanAnswers(kAnswerWaitMs);
    DialogAutomation::Configure(stage_.Scene(), item_, QLatin1String(kDialog), [&](DialogForm& form) {
        blockRowsAtEnd_ = Rows(form, "block_list_show");
        giftRowsAtEnd_ = Rows(form, "gift_list_show");
        form.Press(QStringLiteral("close_btn"));
    });
}

QJsonObject RoomwardenDemo::ReportJson() const
{
    return QJsonObject{
        {QStringLiteral("configured"), configured_},
        {QStringLiteral("keywords"), keywords_.join(QLatin1Char(';'))},
        {QStringLiteral("keyword_bans"), tally_.KeywordBans()},
        {QStringLiteral("timed_lines"), tally_.TimedLines()},
        {QStringLiteral("welcomes"), tally_.Welcomes()},
        {QStringLiteral("interval_seconds"), kIntervalSeconds},
        {QStringLiteral("block_rows"), blockRowsAtEnd_},
        {QStringLiteral("gift_rows"), giftRowsAtEnd_},
        {QStringLiteral("ban_answers"), banAnswers_},
        {QStringLiteral("read_with_blocking_off"), blockingOff_},
    };
}

QStringList RoomwardenDemo::ReportLines() const
{
    if (!configured_)
        return {QStringLiteral("  room manager: not set up")};
    return {QStringLiteral("  room manager: %1 bans by keyword, %2 timed lines (every %3 s), %4 welcomes sent; "
                           "its records showed %5 blocked viewers and %6 gifts today")
                .arg(tally_.KeywordBans())
                .arg(tally_.TimedLines())
                .arg(kIntervalSeconds)
                .arg(tally_.Welcomes())
                .arg(blockRowsAtEnd_)
                .arg(giftRowsAtEnd_)};
}
