#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

class Danmu_GagMessage;
class QPushButton;
class QTableWidget;

/// The room's block list in a table (object name "block_list_show"): blocked viewer, operator,
/// automatic unblock time and a "解封" button per row. Filled from the platform's block list and kept
/// current by the chat system's gag messages while it lives (the dialog's lifetime).
class RoomwardenBlockTable : public QObject {
    Q_OBJECT
public:
    /// How long an unblock may wait for the chat server's confirmation (a gag message releasing the
    /// viewer) before the button comes back, on RoomwardenClock.
    static constexpr int kUnblockTimeoutMs = 10000;

    /// `table` is owned by the dialog and outlives this object.
    explicit RoomwardenBlockTable(QTableWidget* table, QObject* parent = nullptr);
    ~RoomwardenBlockTable() override;

    /// The unblock time a row shows: for type 1, the midnight that ends the ban (createTime at exactly
    /// 00:00:00 plus one day, any other time the midnight two days later; an invalid createTime counts
    /// from `now`); any other type "永久禁言".
    static QString UnblockTimeText(const QString& createTime, int type, const QDateTime& now);

    /// Clears the rows and fetches the first page (100 entries) of the room's block list.
    void Reload();
    /// Inserts a row at the top.
    void InsertRow(int uid, const QString& name, const QString& operatorName, const QString& createTime, int type);

public slots:
    void HandleGag(Danmu_GagMessage& msg);

private:
    void HandleUnblockClicked(QPushButton* button);
    void RestoreButton(int uid, bool warn);

    QTableWidget* table_;
    /// uid -> the ticket of its running unblock; a time limit acts only while its ticket is the
    /// uid's (a confirmation or an earlier time-out removes it).
    QHash<int, quint64> pending_;
    quint64 lastTicket_ = 0;
};
