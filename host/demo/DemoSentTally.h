#pragma once

#include <QJsonObject>
#include <QObject>
#include <QRegularExpression>
#include <QString>

/// Counts what the host sent into the room through the chat system, as it went on the wire
/// (VelmarDanmuSystem::ConnectSendJson): chat lines and bans in all, and which of them the room
/// manager plug-in sent (bans with its reason, its timed line, lines made from its welcome template).
class DemoSentTally : public QObject {
    Q_OBJECT
public:
    /// The reason the room manager gives its keyword bans.
    static const char kKeywordBanReason[];

    explicit DemoSentTally(QObject* parent = nullptr);

    /// Starts counting; `timedLine` and `welcomeTemplate` ("#观众#" for the viewer) are the room
    /// manager's settings, to tell its lines from the streamer's own.
    void Start(const QString& timedLine, const QString& welcomeTemplate);

    int ChatLines() const { return chatLines_; }
    int Bans() const { return bans_; }
    int KeywordBans() const { return keywordBans_; }
    int TimedLines() const { return timedLines_; }
    int Welcomes() const { return welcomes_; }

signals:
    void KeywordBan(const QString& nickname);
    void TimedLine(const QString& text);
    void Welcome(const QString& text);

private slots:
    void HandleSend(int type, ushort code, QJsonObject msg);

private:
    QString timedLine_;
    QRegularExpression welcome_;
    int chatLines_ = 0;
    int bans_ = 0;
    int keywordBans_ = 0;
    int timedLines_ = 0;
    int welcomes_ = 0;
};
