#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

class Danmu_ChatMessage;
class Danmu_FansLevelMessage;
class Danmu_GiftMessage;
class Danmu_LiveStatusMessage;
class Danmu_RoomGuardMessage;
class Danmu_UserCountMessage;
class DemoChatLog;
class QLabel;

/// The room beside the canvas: audience count and live state on top, below them the chat as it
/// arrives (lines, gifts, joins, guards) and what the streamer's side did (bans, announcements),
/// following the newest line unless the user scrolled up (DemoChatLog). Lines are gathered and
/// shown ten times a second, so a busy room costs one layout per batch.
class DemoChatPanel : public QWidget {
    Q_OBJECT
public:
    explicit DemoChatPanel(QWidget* parent = nullptr);

    /// Starts listening to the chat system.
    void Start();
    DemoChatLog* Log() const { return log_; }

public slots:
    /// A line of the streamer's side (moderator, vote), shown highlighted.
    void AddNotice(const QString& text);

private slots:
    void HandleChat(Danmu_ChatMessage& msg);
    void HandleGift(Danmu_GiftMessage& msg);
    void HandleFansLevel(Danmu_FansLevelMessage& msg);
    void HandleRoomGuard(Danmu_RoomGuardMessage& msg);
    void HandleUserCount(Danmu_UserCountMessage& msg);
    void HandleLiveStatus(Danmu_LiveStatusMessage& msg);
    void Flush();

private:
    void Add(const QString& html);
    void UpdateHeader();

    QLabel* header_;
    DemoChatLog* log_;
    QStringList pending_;
    QTimer flush_;
    int audience_ = -1;
    int liveStatus_ = -1;
};
