/*
 * A chat side panel: a header with the audience count and live state sits above a DemoChatLog.
 * Start subscribes to the chat singleton's signals. Each chat, gift, fan-entry or guard message
 * becomes one HTML line queued in pending_, and a 100 ms timer hands the queue to the log in one
 * Append, so a burst of messages is laid out as a batch. Count and status messages only rewrite
 * the header.
 */
#include "DemoChatPanel.h"

#include "DemoChatLog.h"
#include "VelmarDanmuSystem.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QString Name(const QString& nickname)
{
    // The nickname is escaped, so markup inside a name shows as plain text.
    return QStringLiteral("<span style=\"color:#5fb4f0;\">%1</span>").arg(nickname.toHtmlEscaped());
}

QString Tinted(const QString& colour, const QString& text)
{
    // Text goes in unescaped: every caller escapes its own parts first and passes a fixed colour
    // literal.
    return QStringLiteral("<span style=\"color:%1;\">%2</span>").arg(colour, text);
}

} // namespace

DemoChatPanel::DemoChatPanel(QWidget* parent)
    : QWidget(parent)
    , header_(new QLabel(this))
    , log_(new DemoChatLog(DemoChatLog::kDefaultHistory, this))
{
    setObjectName(QStringLiteral("demo_chat_panel"));
    header_->setObjectName(QStringLiteral("room_header"));
    setStyleSheet(
        QStringLiteral("#demo_chat_panel{background:#1c1c22;}"
                       "#room_header{background:#26262e;color:#e6e6e6;padding:10px 12px;font-size:15px;}"
                       "#chat_log{background:#1c1c22;color:#e6e6e6;border:none;padding:4px 8px;font-size:14px;}"
                       "#new_lines_button{background:#3d7be0;color:#ffffff;border:none;border-radius:12px;"
                       "padding:4px 14px;font-size:13px;}"));
    // Without this attribute a plain QWidget subclass would not paint the #demo_chat_panel
    // background rule.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header_);
    layout->addWidget(log_, 1);
    setMinimumWidth(340);
    // The batching interval: messages arriving within one 100 ms tick share a single Append.
    flush_.setInterval(100);
    connect(&flush_, &QTimer::timeout, this, &DemoChatPanel::Flush);
    UpdateHeader();
}

void DemoChatPanel::Start()
{
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, this, &DemoChatPanel::HandleChat);
    connect(chat, &VelmarDanmuSystem::ReceiveGiftMessage, this, &DemoChatPanel::HandleGift);
    connect(chat, &VelmarDanmuSystem::ReceiveFansLevelMessage, this, &DemoChatPanel::HandleFansLevel);
    connect(chat, &VelmarDanmuSystem::ReceiveRoomGuardMessage, this, &DemoChatPanel::HandleRoomGuard);
    connect(chat, &VelmarDanmuSystem::ReceiveUserCountMessage, this, &DemoChatPanel::HandleUserCount);
    connect(chat, &VelmarDanmuSystem::ReceiveLiveStatusMessage, this, &DemoChatPanel::HandleLiveStatus);
    // Queued lines reach the log only while this timer runs, which begins here.
    flush_.start();
}

void DemoChatPanel::AddNotice(const QString& text)
{
    Add(Tinted(QStringLiteral("#f0a040"), QStringLiteral("★ ") + text.toHtmlEscaped()));
}

void DemoChatPanel::HandleChat(Danmu_ChatMessage& msg)
{
    // The name argument is already escaped markup, so only the message content is escaped here.
    Add(QStringLiteral("%1 <span style=\"color:#888;\">Lv%2</span>: %3")
            .arg(Name(msg.fromname))
            .arg(msg.level)
            .arg(msg.content.toHtmlEscaped()));
}

void DemoChatPanel::HandleGift(Danmu_GiftMessage& msg)
{
    // The two-string arg fills %1 and %2 together; the count then fills %3.
    Add(Tinted(QStringLiteral("#e879c6"),
        QStringLiteral("%1 送出 %2 × %3").arg(msg.nickname.toHtmlEscaped(), msg.gift.name.toHtmlEscaped()).arg(msg.count)));
}

void DemoChatPanel::HandleFansLevel(Danmu_FansLevelMessage& msg)
{
    Add(Tinted(QStringLiteral("#8fd18f"),
        QStringLiteral("%1 进入直播间（粉丝等级 %2）").arg(msg.fansname.toHtmlEscaped()).arg(msg.fanslevel)));
}

void DemoChatPanel::HandleRoomGuard(Danmu_RoomGuardMessage& msg)
{
    Add(Tinted(QStringLiteral("#ffd75e"), QStringLiteral("守护 %1 来了").arg(msg.nickname.toHtmlEscaped())));
}

void DemoChatPanel::HandleUserCount(Danmu_UserCountMessage& msg)
{
    // Replaces the last count shown; nothing is added to the log.
    audience_ = msg.count;
    UpdateHeader();
}

void DemoChatPanel::HandleLiveStatus(Danmu_LiveStatusMessage& msg)
{
    liveStatus_ = msg.status;
    UpdateHeader();
}

void DemoChatPanel::Add(const QString& html)
{
    // Only queues the line; it appears at the next timer tick.
    pending_ << html;
}

void DemoChatPanel::Flush()
{
    // A tick with nothing queued skips Append, leaving the log and its new-lines button untouched.
    if (pending_.isEmpty())
        return;
    log_->Append(pending_);
    pending_.clear();
}

void DemoChatPanel::UpdateHeader()
{
    // A negative status shows a dash, zero shows "未开播" and any other value shows "直播中"; a negative
    // audience count also shows a dash.
    const QString live = liveStatus_ < 0 ? QStringLiteral("—") : liveStatus_ ? QStringLiteral("直播中") : QStringLiteral("未开播");
    const QString audience = audience_ < 0 ? QStringLiteral("—") : QString::number(audience_);
    header_->setText(QStringLiteral("<b>观众 %1</b> · %2").arg(audience, live));
}
