/*
 * Shows the room's block list in a dialog table and keeps it current. Reload fills the table from
 * the platform, and gag messages from the chat system insert rows or remove them. A row's "解封"
 * button sends an unblock request and waits for a matching gag message. A ticket per uid, checked
 * by a time-limited callback on RoomwardenClock, brings the button back when no confirmation
 * arrives.
 */
#include "RoomwardenBlockTable.h"

#include "JsonReaders.h"
#include "QWarningWidget.h"
#include "RoomwardenClock.h"
#include "RoomwardenKeys.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuAPI.h"
#include "VelmarDanmuConnection.h"
#include "VelmarDanmuSystem.h"
#include "VelmarHttpAPI.h"

#include <QJsonArray>
#include <QPushButton>
#include <QTableWidget>

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr int kPageSize = 100;
constexpr int kUnblockAction = 0;
constexpr int kBlockAction = 1;
constexpr int kLoggedIn = 3;

QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // The cells are selectable but not editable.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

RoomwardenBlockTable::RoomwardenBlockTable(QTableWidget* table, QObject* parent)
    : QObject(parent)
    , table_(table)
{
    connect(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveGagMessage, this,
        &RoomwardenBlockTable::HandleGag);
}

RoomwardenBlockTable::~RoomwardenBlockTable() = default;

QString RoomwardenBlockTable::UnblockTimeText(const QString& createTime, int type, const QDateTime& now)
{
    // Any type other than 1, including the -1 used for a missing field, is shown as a permanent
    // ban.
    if (type != 1)
        return QStringLiteral("永久禁言");
    QDateTime at = QDateTime::fromString(createTime, kTimeFormat);
    if (!at.isValid())
        at = now;
    // For a creation time T on day D: when T is exactly 00:00:00 the result is D+1 00:00:00; when
    // T is, for example, 13:05:00 the result is D+2 00:00:00.
    if (at.time() == QTime(0, 0, 0)) {
        at = at.addDays(1);
    } else {
        at = at.addDays(2);
        at.setTime(QTime(0, 0, 0));
    }
    return at.toString(kTimeFormat);
}

void RoomwardenBlockTable::Reload()
{
    table_->setRowCount(0);
    table_->setProperty("page", 0);
    const int page = table_->property("page").toInt();
    // The page number is passed to the platform as page + 1.
    const QJsonObject answer = VelmarHttpAPI::Http_GetBlockList(VelmarBaseDataCenter::room_id_, kPageSize, page + 1);
    // A failed request or a missing code leaves the table empty.
    if (GetJsonInt(answer, QStringLiteral("code"), -1) != 0)
        return;
    const QJsonObject data = GetJsonObject(answer, QStringLiteral("data"), QJsonObject());
    const QJsonArray blocks = GetJsonArray(data, QStringLiteral("blocks"), QJsonArray());
    for (const QJsonValue& value : blocks) {
        const QJsonObject block = value.toObject();
        InsertRow(GetJsonInt(block, QStringLiteral("blockUid"), -1), GetJsonString(block, QStringLiteral("blockName"), QString()),
            GetJsonString(block, QStringLiteral("operateName"), QString()), GetJsonString(block, QStringLiteral("createTime"), QString()),
            GetJsonInt(block, QStringLiteral("type"), -1));
    }
    table_->setProperty("page", page + 1);
}

void RoomwardenBlockTable::InsertRow(
    int uid, const QString& name, const QString& operatorName, const QString& createTime, int type)
{
    // Every row is inserted at the top, so rows from a reload end up in reverse order of the
    // response.
    table_->insertRow(0);
    table_->setItem(0, 0, Cell(name));
    table_->setItem(0, 1, Cell(operatorName));
    table_->setItem(0, 2, Cell(UnblockTimeText(createTime, type, RoomwardenClock::Current()->Now())));
    auto* button = new QPushButton(QStringLiteral("解封"));
    button->setObjectName(QStringLiteral("unblock_btn"));
    button->setProperty("uid", uid);
    button->setProperty("nick_name", name);
    // The button is owned by the table once set as its cell widget. The lambda needs it to read
    // its uid and name.
    connect(button, &QPushButton::clicked, this, [this, button]() { HandleUnblockClicked(button); });
    table_->setCellWidget(0, 3, button);
}

void RoomwardenBlockTable::HandleUnblockClicked(QPushButton* button)
{
    const int uid = button->property("uid").toInt();
    // The button is disabled at once so that a second click cannot send a second request while one
    // is pending.
    button->setEnabled(false);
    button->setText(QStringLiteral("解封中"));
    // The chat system drops requests while it is not connected and logged in: that unblock has
    // failed already. (The stored state keeps its last value after a close, hence both checks.)
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    if (!chat->Connection() || !chat->Connection()->started || chat->GetStatus() != kLoggedIn) {
        RestoreButton(uid, true);
        return;
    }
    VelmarDanmuAPI::Danmu_BlockUser(button->property("nick_name").toString(), uid, kUnblockAction,
        QString::fromUtf8(RoomwardenKeys::kManualUnblockReason));
    // Success shows as the gag message that removes the row; without one the button comes back.
    const quint64 ticket = ++lastTicket_;
    // Tickets start at 1, and pending_.value returns 0 for a missing uid. A callback for a uid
    // that was confirmed or already restored therefore never matches, and neither does one
    // outdated by a newer click.
    pending_.insert(uid, ticket);
    // Passing `this` as the context means the callback never runs after the table object is
    // destroyed.
    RoomwardenClock::Current()->CallAfter(kUnblockTimeoutMs, this, [this, uid, ticket]() {
        if (pending_.value(uid) == ticket)
            RestoreButton(uid, true);
    });
}

void RoomwardenBlockTable::RestoreButton(int uid, bool warn)
{
    pending_.remove(uid);
    // Every row with this uid is restored, not just the first one found.
    for (int row = 0; row < table_->rowCount(); ++row) {
        auto* button = qobject_cast<QPushButton*>(table_->cellWidget(row, 3));
        if (button && button->property("uid").toInt() == uid) {
            button->setEnabled(true);
            button->setText(QStringLiteral("解封"));
        }
    }
    if (warn)
        QWarningWidget::showText(QStringLiteral("解封失败，请稍后重试"), 2000, QWarningWidget::currentCenter, 300, 600);
}

void RoomwardenBlockTable::HandleGag(Danmu_GagMessage& msg)
{
    if (msg.action == kUnblockAction) {
        pending_.remove(msg.blockuid);
        // The loop runs backwards so that removing a row does not shift the rows still to be
        // checked.
        for (int row = table_->rowCount() - 1; row >= 0; --row) {
            QWidget* button = table_->cellWidget(row, 3);
            if (button && button->property("uid").toInt() == msg.blockuid)
                table_->removeRow(row);
        }
    } else if (msg.action == kBlockAction) {
        // A newly blocked viewer's creation time is now, so a type 1 ban shows the midnight two
        // days later unless it is exactly midnight.
        InsertRow(msg.blockuid, msg.blockname, msg.operatename,
            RoomwardenClock::Current()->Now().toString(kTimeFormat), msg.type);
    }
}
