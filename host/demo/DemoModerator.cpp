#include "DemoModerator.h"

#include "VelmarDanmuAPI.h"
#include "VelmarDanmuSystem.h"
#include "VelmarRegedits.h"

const char DemoModerator::kBanReason[] = "演示房管自动禁言";
const char DemoModerator::kKeywordsKey[] = "demo/ban_keywords";

namespace {

/// Room staff (room managers and up) are never banned by the moderator.
constexpr int kStaffPermission = 10;
/// Block action: ban (0 lifts a ban).
constexpr int kBanAction = 1;
/// The chat system's state once the server took the login.
constexpr int kLoggedIn = 3;

} // namespace

QStringList DemoModerator::DefaultKeywords()
{
    return {QStringLiteral("代练"), QStringLiteral("加微信"), QStringLiteral("免费领"), QStringLiteral("刷钻石")};
}

QStringList DemoModerator::KeywordsFromSettings()
{
    VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
    const QString text = settings.value(QLatin1String(kKeywordsKey)).toString();
    QStringList keywords;
    for (const QString& word : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!word.trimmed().isEmpty())
            keywords << word.trimmed();
    }
    return keywords.isEmpty() ? DefaultKeywords() : keywords;
}

DemoModerator::DemoModerator(QStringList keywords, QObject* parent)
    : QObject(parent)
    , keywords_(std::move(keywords))
{
}

void DemoModerator::Start()
{
    connect(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveChatMessage, this,
        &DemoModerator::HandleChatMessage, Qt::UniqueConnection);
}

bool DemoModerator::Say(const QString& text)
{
    // The chat system drops requests while it is not logged in; say nothing rather than pretend.
    if (Singleton<VelmarDanmuSystem>::Instance(true)->GetStatus() != kLoggedIn)
        return false;
    VelmarDanmuAPI::Danmu_SendChatMessage(text);
    ++lines_;
    emit Said(text);
    return true;
}

void DemoModerator::HandleChatMessage(Danmu_ChatMessage& msg)
{
    if (!banning_ || msg.permission >= kStaffPermission || banned_.contains(msg.fromuid))
        return;
    for (const QString& keyword : qAsConst(keywords_)) {
        if (!msg.content.contains(keyword, Qt::CaseSensitive))
            continue;
        banned_.insert(msg.fromuid);
        VelmarDanmuAPI::Danmu_BlockUser(msg.fromname, msg.fromuid, kBanAction, QString::fromUtf8(kBanReason));
        ++bans_;
        emit Banned(msg.fromname, keyword);
        return;
    }
}
