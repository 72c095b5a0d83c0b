#pragma once

#include "Singleton.h"
#include "velmar_work_export.h"

#include <QMap>
#include <QString>
#include <QVector>

/// Usage statistics: reports the tool's user actions to the platform's statistics service, one event
/// per report, named by its number (0 to 87). Click events (0 to 75) are reported every time; user
/// events (76 to 87) at most once in the life of the object. Reached through Singleton<DataStatis>.
///
/// GUI thread: a report is a blocking request of the HTTP engine, and an answer with a non-zero
/// "code" shows the service's "message" in a message box. Add() called on another thread is handed
/// over to the GUI thread and returns at once.
class VELMAR_WORK_EXPORT DataStatis : public Singleton<DataStatis> {
public:
    static constexpr int kKeyCount = 88;
    static constexpr int kFirstUserEvent = 76;

    DataStatis();
    ~DataStatis() override;

    /// Reports event `n`; numbers outside 0..87 are ignored. A user event is marked as reported even
    /// when nothing could be sent (nobody logged in), so it is never reported later in this object's life.
    void Add(int n);
    /// The flag stored under `n`, 0 when there is none.
    int GetUserData(int n);
    /// Stores `value` as the flag of `n`; a non-zero flag under a user event's number suppresses it.
    void SetUserData(int n, int value);

    /// The key of event `n` ("pc_vororiru_click_count_..." or "pc_vororiru_user_count_..."), empty
    /// outside 0..87.
    QString Key(int n) const;

private:
    void visitLog(QString key);

    QVector<QString> keys_;
    QMap<int, int> user_data_;
};
