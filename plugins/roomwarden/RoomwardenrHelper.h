#pragma once

#include "KeywordMatcher.h"
#include "Singleton.h"

#include <QObject>
#include <QString>
#include <QStringList>

class Danmu_ChatMessage;
class Danmu_FansLevelMessage;
class XElement;

/// The room manager's process-wide worker (Singleton<RoomwardenrHelper>): blocks viewers whose chat
/// contains a keyword, posts a fixed chat line at a fixed interval while the host renders frames, and
/// welcomes viewers announced by a fans-level message. Created on first use by the source or the
/// dialog; a destroyed source releases it and the next user creates a fresh one. Main thread only.
class RoomwardenrHelper : public QObject, public Singleton<RoomwardenrHelper> {
    Q_OBJECT
public:
    /// What the worker has sent since it was created (for the host's summary and the tests).
    struct Counts {
        int blocks = 0;
        int timedLines = 0;
        int welcomes = 0;
    };

    RoomwardenrHelper();
    ~RoomwardenrHelper() override;

    /// Copies the seven settings of a "data" element (null: the defaults).
    void ApplySettings(const XElement* data);
    /// Splits a ";"-separated keyword text; empty keywords are dropped, since an empty keyword occurs
    /// in every message and would block the whole room.
    static QStringList SplitKeywords(const QString& text);

    /// Adds the frame's time to the timed line's clock and sends the line when the interval is reached.
    void Tick(float seconds);

    bool BlockOn() const { return blockOn_; }
    const QStringList& Keywords() const { return matcher_.Keywords(); }
    bool AutoSpeakOn() const { return autoSpeakOn_; }
    const QString& AutoSpeakText() const { return autoSpeakText_; }
    int Interval() const { return interval_; }
    bool WelcomeOn() const { return welcomeOn_; }
    const QString& WelcomeText() const { return welcomeText_; }
    const Counts& Sent() const { return counts_; }

signals:
    void Blocked(const QString& nickname, int uid, const QString& keyword);
    void Spoke(const QString& text);
    void Welcomed(const QString& text);

public slots:
    void HandleChatMessage(Danmu_ChatMessage& msg);
    void HandleFansLevelMessage(Danmu_FansLevelMessage& msg);

private:
    bool blockOn_ = false;
    KeywordMatcher matcher_;
    bool autoSpeakOn_ = false;
    QString autoSpeakText_;
    int interval_ = 30;
    /// Seconds since the last timed line. Kept in double: 900 frames of a float 1/30 s summed in
    /// float stay just below 30 and would send on the 901st frame.
    double accumulated_ = 0.0;
    bool welcomeOn_ = false;
    QString welcomeText_;
    Counts counts_;
};
