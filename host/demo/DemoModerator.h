#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>

class Danmu_ChatMessage;

/// A simple room moderator on the streamer's side: bans the sender of a chat line that contains
/// one of the keywords (Danmu_BlockUser, once per viewer; room staff with permission 10 or more
/// are left alone) and speaks in the room (Danmu_SendChatMessage).
class DemoModerator : public QObject {
    Q_OBJECT
public:
    /// The ban reason sent with each block request.
    static const char kBanReason[];
    /// The settings key of the keyword list (";"-separated) and the list used without it.
    static const char kKeywordsKey[];
    static QStringList DefaultKeywords();
    /// The keywords from the tool's settings, else the default list.
    static QStringList KeywordsFromSettings();

    explicit DemoModerator(QStringList keywords, QObject* parent = nullptr);

    /// Starts listening to the chat system.
    void Start();
    /// Stops (or resumes) the banning, for when a room manager plug-in took it over; speaking goes on.
    void SetBanning(bool banning) { banning_ = banning; }
    bool Banning() const { return banning_; }
    /// Sends a chat line into the room; false (nothing sent) while the chat is not logged in.
    bool Say(const QString& text);

    const QStringList& Keywords() const { return keywords_; }
    int BansSent() const { return bans_; }
    int LinesSent() const { return lines_; }

signals:
    void Banned(const QString& nickname, const QString& keyword);
    void Said(const QString& text);

private slots:
    void HandleChatMessage(Danmu_ChatMessage& msg);

private:
    QStringList keywords_;
    QSet<int> banned_;
    int bans_ = 0;
    int lines_ = 0;
    bool banning_ = true;
};
