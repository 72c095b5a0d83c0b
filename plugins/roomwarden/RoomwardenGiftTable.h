#pragma once

#include <QObject>

class Danmu_GiftMessage;
class QTableWidget;

/// Today's received gifts in a table (object name "gift_list_show"): time, sender, gift, count.
/// Filled from the platform's gift log and kept current by the chat system's gifts while it lives.
class RoomwardenGiftTable : public QObject {
    Q_OBJECT
public:
    /// `table` is owned by the dialog and outlives this object.
    explicit RoomwardenGiftTable(QTableWidget* table, QObject* parent = nullptr);

    /// Clears the rows and fetches the first 100 of today's gifts.
    void Reload();
    /// Inserts a row at the top.
    void InsertRow(const QString& time, const QString& nickname, const QString& giftName, const QString& count);

public slots:
    void HandleGift(Danmu_GiftMessage& msg);

private:
    QTableWidget* table_;
};
