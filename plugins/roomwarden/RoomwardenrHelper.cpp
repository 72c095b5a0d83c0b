/*
 * Runs the room-manager automation for the whole process. ApplySettings reads the source's data
 * element and fills the keyword matcher and the switches. Chat messages may trigger an automatic
 * block, fans-level messages may trigger a welcome line, and Tick sends the timed line. Every
 * action bumps a counter and emits a signal.
 */
#include "RoomwardenrHelper.h"

#include "RoomwardenKeys.h"
#include "VelmarDanmuAPI.h"
#include "VelmarDanmuSystem.h"
#include "XElement.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRoomwarden, "velmar.roomwarden", QtInfoMsg)

using namespace RoomwardenKeys;

namespace {
constexpr int kBlockAction = 1;
}

RoomwardenrHelper::RoomwardenrHelper()
{
    // The default welcome text applies until ApplySettings runs.
    welcomeText_ = QString::fromWCharArray(kDefaultWelcomeText);
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, this, &RoomwardenrHelper::HandleChatMessage);
    connect(chat, &VelmarDanmuSystem::ReceiveFansLevelMessage, this, &RoomwardenrHelper::HandleFansLevelMessage);
}

RoomwardenrHelper::~RoomwardenrHelper() = default;

QStringList RoomwardenrHelper::SplitKeywords(const QString& text)
{
    // Empty pieces are dropped, so "a;;b;" gives ["a", "b"].
    return text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void RoomwardenrHelper::ApplySettings(const XElement* data)
{
    // With a null data element, every setting takes its default value.
    auto intOf = [data](CTSTR key, int def) { return data ? data->GetInt(key, def) : def; };
    auto textOf = [data](CTSTR key, const QString& def) { return data ? data->GetQString(key, def) : def; };
    blockOn_ = intOf(kBlockOpen, 0) != 0;
    matcher_.SetKeywords(SplitKeywords(textOf(kBlockText, QString())));
    autoSpeakOn_ = intOf(kAutoSpeakOpen, 0) != 0;
    autoSpeakText_ = textOf(kAutoSpeakText, QString());
    interval_ = intOf(kAutoSpeakTime, kDefaultAutoSpeakTime);
    // A hand-edited interval of 0 or less would send the line on every frame.
    if (interval_ <= 0)
        interval_ = kDefaultAutoSpeakTime;
    welcomeOn_ = intOf(kAutoWelcomeOpen, 0) != 0;
    welcomeText_ = textOf(kAutoWelcomeText, QString::fromWCharArray(kDefaultWelcomeText));
    qCDebug(lcRoomwarden) << "settings: block" << blockOn_ << matcher_.Keywords().size() << "keywords, speak" << autoSpeakOn_
                          << interval_ << "s, welcome" << welcomeOn_;
}

void RoomwardenrHelper::HandleChatMessage(Danmu_ChatMessage& msg)
{
    // Nothing is checked while blocking is off or there are no keywords. Senders with permission
    // 10 or more are never blocked.
    if (!blockOn_ || matcher_.IsEmpty() || msg.permission >= kStaffPermission)
        return;
    // The first keyword of the list that occurs in the line (case-sensitive) decides.
    const int match = matcher_.FirstMatch(msg.content);
    if (match < 0)
        return;
    VelmarDanmuAPI::Danmu_BlockUser(msg.fromname, msg.fromuid, kBlockAction, QString::fromUtf8(kAutoBlockReason));
    ++counts_.blocks;
    emit Blocked(msg.fromname, msg.fromuid, matcher_.Keywords().at(match));
}

void RoomwardenrHelper::Tick(float seconds)
{
    if (!autoSpeakOn_)
        return;
    // Frame times add up until they reach the interval. With an interval of 30, 29.99 + 0.02 =
    // 30.01 sends the line, and the extra 0.01 is dropped by the reset.
    accumulated_ += double(seconds);
    if (accumulated_ < double(interval_))
        return;
    accumulated_ = 0.0;
    // An empty line is not worth a chat message; the clock still restarts.
    if (autoSpeakText_.isEmpty())
        return;
    VelmarDanmuAPI::Danmu_SendChatMessage(autoSpeakText_);
    ++counts_.timedLines;
    emit Spoke(autoSpeakText_);
}

void RoomwardenrHelper::HandleFansLevelMessage(Danmu_FansLevelMessage& msg)
{
    if (!welcomeOn_)
        return;
    QString text = welcomeText_;
    // Every occurrence of the placeholder is replaced with the viewer's name.
    text.replace(QString::fromWCharArray(kViewerPlaceholder), msg.fansname, Qt::CaseSensitive);
    // An empty result, such as from an empty welcome text, sends nothing and is not counted.
    if (text.isEmpty())
        return;
    VelmarDanmuAPI::Danmu_SendChatMessage(text);
    ++counts_.welcomes;
    emit Welcomed(text);
}
