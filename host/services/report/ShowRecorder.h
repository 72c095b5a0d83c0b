#pragma once

#include "ShowRecord.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>

class Danmu_ChatMessage;
class Danmu_FansLevelMessage;
class Danmu_GagMessage;
class Danmu_GiftMessage;
class Danmu_UserCountMessage;
class PluginLoader;

/// Gathers a show's events into a ShowRecord while the show runs: from the chat system the
/// audience counts, chat lines, gifts to the streamer's room and the room's ban notices; from what
/// the kit itself sends, the room manager's welcomes (a line sent within kWelcomeWithinMs of a
/// viewer's fan notice, before or after it, that names that viewer); from the plug-ins' monitors (extra exports "SpeakchatMonitor" and
/// "PollmarkMonitor") what was spoken or skipped and every vote with its answers and counts.
/// Nothing is kept of chat lines but their time. GUI thread.
class ShowRecorder : public QObject {
    Q_OBJECT
public:
    /// A welcome names a viewer whose fan notice came at most this long before.
    static constexpr qint64 kWelcomeWithinMs = 15000;

    explicit ShowRecorder(QObject* parent = nullptr);

    /// The clock of the record, in milliseconds (tests hand in their own); by default the time
    /// since the show began.
    void SetClock(std::function<qint64()> nowMs) { now_ = std::move(nowMs); }
    /// Follows the chat system's messages (the process's VelmarDanmuSystem).
    void AttachChat();
    /// Follows the monitors of the loaded plug-ins that offer one.
    void AttachPlugins(const PluginLoader& plugins);
    /// Follows a monitor object directly (the plug-in's export, or a test's stand-in): the speech
    /// signals of SpeechMonitor and the vote handle's StateChange with its properties.
    void AttachSpeech(QObject* monitor);
    void AttachVotes(QObject* votes);

    /// A new show: the last record is dropped; the streamer and room are taken from the shared store.
    void Begin();
    /// The show ended: the record is complete (duration set) and recording stops.
    void End();
    bool Recording() const { return recording_; }
    qint64 Now() const { return now_(); }

    ShowRecord& Record() { return record_; }
    const ShowRecord& Record() const { return record_; }

public slots:
    void HandleUserCount(Danmu_UserCountMessage& msg);
    void HandleChat(Danmu_ChatMessage& msg);
    void HandleGift(Danmu_GiftMessage& msg);
    void HandleGag(Danmu_GagMessage& msg);
    void HandleFansLevel(Danmu_FansLevelMessage& msg);
    void HandleSent(int type, ushort code, QJsonObject msg);

private slots:
    void HandleSpoken();
    void HandleDropped(int count);
    void HandleSpeechFailed();
    void HandleVoteState(bool started);

private:
    ShowRecord record_;
    QElapsedTimer since_;
    std::function<qint64()> now_;
    bool recording_ = false;
    QHash<QString, qint64> arrivals_; ///< viewers of recent fan notices, when they came
    /// Chat lines the kit sent lately, with when: the room manager answers a fan notice before
    /// this hears of it (it was connected first), so its welcome is often sent before the notice.
    QList<QPair<qint64, QString>> sent_;
    QPointer<QObject> speech_;
    QPointer<QObject> votes_;
    qint64 vote_started_ms_ = -1;
};
