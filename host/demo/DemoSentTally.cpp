/*
 * Sorts each message the host sends through VelmarDanmuSystem::ConnectSendJson, once Start has
 * connected to it: chat lines become the timed line, a welcome or neither, and blockuser messages
 * with action 1 become bans, keyword bans being those whose reason is kKeywordBanReason.
 */
#include "DemoSentTally.h"

#include "VelmarDanmuSystem.h"

const char DemoSentTally::kKeywordBanReason[] = "PC主播工具房管插件自动禁言";

DemoSentTally::DemoSentTally(QObject* parent)
    : QObject(parent)
{
}

void DemoSentTally::Start(const QString& timedLine, const QString& welcomeTemplate)
{
    timedLine_ = timedLine;
    // The template with any viewer name where "#观众#" stands; no match at all without a template.
    QStringList parts = welcomeTemplate.split(QStringLiteral("#观众#"));
    for (QString& part : parts)
        part = QRegularExpression::escape(part);
    // E.g. the template "Hi #观众#!" becomes ^, the escaped "Hi ", .+, the escaped "!", then $, so
    // any nonempty name fits; "(?!)" never matches anything.
    welcome_ = QRegularExpression(welcomeTemplate.isEmpty() ? QStringLiteral("(?!)")
                                                            : QStringLiteral("^") + parts.join(QStringLiteral(".+")) + QStringLiteral("$"));
    // UniqueConnection means a second Start does not count each message twice.
    connect(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ConnectSendJson, this,
        &DemoSentTally::HandleSend, Qt::UniqueConnection);
}

void DemoSentTally::HandleSend(int type, ushort code, QJsonObject msg)
{
    (void)type;
    (void)code;
    const QString cmdid = msg.value(QStringLiteral("cmdid")).toString();
    if (cmdid == QLatin1String("chatmessage")) {
        ++chatLines_;
        const QString text = msg.value(QStringLiteral("content")).toString();
        // Tested before the welcome pattern, so a line equal to the timed line is never also
        // counted as a welcome.
        if (!timedLine_.isEmpty() && text == timedLine_) {
            ++timedLines_;
            emit TimedLine(text);
        } else if (welcome_.match(text).hasMatch()) {
            ++welcomes_;
            emit Welcome(text);
        }
    } else if (cmdid == QLatin1String("blockuser") && msg.value(QStringLiteral("action")).toInt() == 1) {
        ++bans_;
        if (msg.value(QStringLiteral("msg")).toString() == QString::fromUtf8(kKeywordBanReason)) {
            ++keywordBans_;
            emit KeywordBan(msg.value(QStringLiteral("name")).toString());
        }
    }
}
