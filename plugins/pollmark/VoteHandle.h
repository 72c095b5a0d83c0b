#pragma once

#include "Singleton.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

class Danmu_ChatMessage;

/// The one running vote of the process (Singleton<VoteHandle>): created by whoever asks first
/// (source, dialog or signal handler) and kept while the library is loaded. A vote lasts 60 ticks of
/// a 1000 ms timer; every viewer votes once, by the first character of a chat line ('1'..'4').
/// The voters and counts of the last vote stay until the next start. Main thread only.
///
/// A host that reports the show reads a vote through the library's extra export "PollmarkMonitor":
/// StateChange, and the properties question, answers and counts (read by name, without this header).
class VoteHandle : public QObject, public Singleton<VoteHandle> {
    Q_OBJECT
    Q_PROPERTY(QString question READ GetQuestion)
    Q_PROPERTY(QStringList answers READ GetAnswers)
    Q_PROPERTY(QVariantList counts READ GetCountsVariant)
public:
    static constexpr float kDurationSeconds = 60.0f;
    static constexpr int kTickMs = 1000;

    /// What an answer shows (overlay and dialog alike).
    struct AnswerState {
        int count = 0;
        int total = 0;      ///< number of voters
        float ratio = 0.0f; ///< count / total, 0 without voters
        int percent = 0;    ///< ratio x 100, truncated
        bool leading = false;
    };

    VoteHandle();
    ~VoteHandle() override;

    /// Clears the last vote and starts a new one; emits StateChange(true).
    void Start();
    /// Ends the running vote (remaining 0, timer stopped, chat disconnected); emits StateChange(false).
    void Stop();

    QList<int> GetCounts() const { return counts_; }
    int GetVoterCount() const { return voters_.size(); }
    int GetHighest() const { return highest_; }
    bool IsStarted() const { return started_; }
    float GetRemaining() const { return remaining_; }
    /// Answer n (1..4).
    AnswerState GetAnswerState(int n) const;

    /// What the vote asks and its four answers (empty where left out), as the dialog started it.
    void SetTopic(const QString& question, const QStringList& answers);
    QString GetQuestion() const { return question_; }
    QStringList GetAnswers() const { return answers_; }
    QVariantList GetCountsVariant() const;

signals:
    /// After every counted chat line.
    void InfoChange();
    void StateChange(bool is_start);

public slots:
    /// Counts one chat line (only while a vote runs).
    void HandleChatMessage(Danmu_ChatMessage& msg);

private slots:
    void HandleTimeout();

private:
    QMap<QString, int> voters_; ///< nickname -> answer number
    QList<int> counts_{0, 0, 0, 0};
    bool started_ = false;
    float remaining_ = 0.0f;
    int highest_ = 1;
    QTimer timer_;
    QString question_;
    QStringList answers_;
};
