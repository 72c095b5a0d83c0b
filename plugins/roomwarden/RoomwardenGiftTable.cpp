/*
 * Lists today's received gifts in a dialog table. Reload fills it from the platform's gift log,
 * and gift messages from the chat system add rows at the top. Both paths end in InsertRow, which
 * writes four non-editable cells.
 */
#include "RoomwardenGiftTable.h"

#include "JsonReaders.h"
#include "RoomwardenClock.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"
#include "VelmarHttpAPI.h"

#include <QDate>
#include <QJsonArray>
#include <QTableWidget>

namespace {

constexpr int kPageSize = 100;

/// A log field as text; the platform sends counts as strings, a number is shown as one too.
QString Text(const QJsonObject& obj, const QString& key)
{
    const QJsonValue value = obj.value(key);
    // A numeric value is printed with no decimals, so 5 becomes "5". Any other value is read as a
    // string, and a missing one becomes empty.
    return value.isDouble() ? QString::number(value.toDouble(), 'f', 0) : GetJsonString(obj, key, QString());
}

} // namespace

RoomwardenGiftTable::RoomwardenGiftTable(QTableWidget* table, QObject* parent)
    : QObject(parent)
    , table_(table)
{
    connect(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveGiftMessage, this,
        &RoomwardenGiftTable::HandleGift);
}

void RoomwardenGiftTable::Reload()
{
    table_->setRowCount(0);
    table_->setProperty("page", 0);
    const int page = table_->property("page").toInt();
    // The date comes from RoomwardenClock, so an installed clock decides which day "today" is.
    const QDate today = RoomwardenClock::Current()->Now().date();
    // Today is both the first and the last day of the range. The offset is page × 100, which is 0
    // here.
    const QJsonObject answer = VelmarHttpAPI::Http_GetReceiveGiftList(today, today, kPageSize, page * kPageSize);
    // A failed request leaves the table empty.
    if (GetJsonInt(answer, QStringLiteral("code"), -1) != 0)
        return;
    const QJsonObject data = GetJsonObject(answer, QStringLiteral("data"), QJsonObject());
    const QJsonArray logs = GetJsonArray(data, QStringLiteral("logs"), QJsonArray());
    for (const QJsonValue& value : logs) {
        const QJsonObject log = value.toObject();
        InsertRow(Text(log, QStringLiteral("dateline")), Text(log, QStringLiteral("nickname")),
            Text(log, QStringLiteral("name")), Text(log, QStringLiteral("count")));
    }
    table_->setProperty("page", page + 1);
}

void RoomwardenGiftTable::InsertRow(const QString& time, const QString& nickname, const QString& giftName,
    const QString& count)
{
    // Each row goes on top, so rows from the log end up in reverse order of the response.
    table_->insertRow(0);
    const QString texts[4] = {time, nickname, giftName, count};
    for (int column = 0; column < 4; ++column) {
        auto* item = new QTableWidgetItem(texts[column]);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table_->setItem(0, column, item);
    }
}

void RoomwardenGiftTable::HandleGift(Danmu_GiftMessage& msg)
{
    // Gifts for other rooms are ignored, and so are gifts with a negative id.
    if (msg.roomid != VelmarBaseDataCenter::room_id_ || msg.gift.id < 0)
        return;
    // A live gift is stamped with the clock's current time, not a time from the message.
    InsertRow(RoomwardenClock::Current()->Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), msg.nickname,
        msg.gift.name, QString::number(msg.count));
}
