// The room manager's settings dialog, opened through the plug-in's configuration callback against the
// simulated platform with the streamer logged in: its tabs and controls, what saving writes and hands
// to the worker, the block table (from the platform, the unblock button, live gag messages), the gift
// table (today's log, live gifts), the usage events of the tabs, and screenshots. The plug-in's clock
// is the test's: the date the tables go by and the unblock's time limit move only when the test says.
#include "OverlayTestSupport.h"
#include "RoomwardenClock.h"

#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "DataStatis.h"
#include "SimPlatform.h"
#include "VelmarDanmuSystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

using namespace OverlayTest;

namespace {

// Looks up a descendant of the dialog by object name. findChild returns nullptr when no child has
// that name, and the callers dereference the result at once.
template <class T>
T* Child(QDialog* d, const char* name)
{
    return d->findChild<T*>(QLatin1String(name));
}

// Reads the first three cells as text, using an empty string for a cell without an item. A fourth
// cell is read only when the table has more than three columns and column 3 holds an item. Block
// rows keep their button in column 3 as a cell widget, so they come out as three strings. Gift
// rows come out as four, e.g. {"2026-03-01 09:58:00", "风吹麦浪", "火箭", "1"}.
QStringList Row(QTableWidget* table, int row)
{
    QStringList cells;
    for (int c = 0; c < 3; ++c)
        cells << (table->item(row, c) ? table->item(row, c)->text() : QString());
    if (table->columnCount() > 3 && table->item(row, 3))
        cells << table->item(row, 3)->text();
    return cells;
}

// The unblock button placed in column 3 with setCellWidget. qobject_cast yields nullptr if that
// cell holds no widget or a widget of another type.
QPushButton* ButtonOf(QTableWidget* table, int row)
{
    return qobject_cast<QPushButton*>(table->cellWidget(row, 3));
}

// One entry of the simulated room's block list. The operator name is fixed, so every row's
// operator column reads the same. In the expectations below, type 1 rows get an unblock date and
// any other type shows the permanent text.
QJsonObject Block(int uid, const QString& name, const QString& created, int type)
{
    return QJsonObject{{"blockUid", uid}, {"blockName", name}, {"operateName", QStringLiteral("房管小助手")},
        {"createTime", created}, {"type", type}};
}

// The failure text the dialog shows after an unblock that fails or goes unanswered. It is looked
// for among WarningTexts().
const QString kUnblockFailed = QStringLiteral("解封失败，请稍后重试");

/// True once no unblock failure is shown (an earlier one fades on its own time): a new one would
/// otherwise be taken for a duplicate and not shown.
bool NoUnblockWarning()
{
    // Polls for up to 10 s. qWaitFor returns false on timeout, so callers wrap this in QVERIFY.
    return QTest::qWaitFor([]() { return !WarningTexts().contains(kUnblockFailed); }, 10000);
}

/// The plug-in's clock in the test's hand: time stands still until Advance moves it on, and the
/// time limits that fall due on the way expire then, earliest first.
class ManualClock final : public RoomwardenClock {
public:
    // Frozen: returns the same value until Reset, Advance or a firing timer moves it.
    QDateTime Now() const override { return now_; }
    // Due times are kept in elapsed milliseconds since the last Reset, not wall time. Nothing
    // fires until Advance reaches them. The context is held by QPointer, so a timer whose context
    // was deleted is dropped silently when due.
    void CallAfter(int ms, QObject* context, std::function<void()> expired) override
    {
        timers_.append({elapsed_ + ms, context, std::move(expired)});
    }

    // Also drops pending timers, so time limits set in one test function never fire in the next.
    void Reset(const QDateTime& now)
    {
        now_ = now;
        elapsed_ = 0;
        timers_.clear();
    }
    // Fires the earliest timer due at or before the target, then searches again. A callback that
    // schedules a new timer inside the window is therefore fired in the same call. Ties go to the
    // timer appended first, because the comparison is strict. At most 1000 firings happen per
    // call, which bounds a callback that keeps rescheduling itself. Example: a limit of 10000 ms
    // fires on Advance(9999) followed by Advance(1), but not on Advance(9999) alone.
    void Advance(qint64 ms)
    {
        const qint64 until = elapsed_ + ms;
        for (int fired = 0; fired < 1000; ++fired) {
            int next = -1;
            for (int i = 0; i < timers_.size(); ++i) {
                if (timers_.at(i).due <= until && (next < 0 || timers_.at(i).due < timers_.at(next).due))
                    next = i;
            }
            if (next < 0)
                break;
            const Timer timer = timers_.takeAt(next);
            // The clock is moved to the due moment before the callback runs, so Now() inside it
            // reads exactly the due time.
            MoveTo(timer.due);
            // A timer whose context is gone is still removed and still moves the clock, but its
            // callback is skipped.
            if (timer.context)
                timer.expired();
        }
        // Time ends at the full target even when no timer fell due.
        MoveTo(until);
    }

private:
    struct Timer {
        qint64 due;
        QPointer<QObject> context;
        std::function<void()> expired;
    };
    void MoveTo(qint64 elapsed)
    {
        // Shifts the date by the elapsed difference. Example: from 10:00:00 with elapsed 0,
        // MoveTo(90000) gives 10:01:30, the time stamp the live gift row expects.
        now_ = now_.addMSecs(elapsed - elapsed_);
        elapsed_ = elapsed;
    }

    QDateTime now_;
    qint64 elapsed_ = 0;
    QList<Timer> timers_;
};

/// When every test function starts, on the plug-in's clock.
const QDateTime kStart(QDate(2026, 3, 1), QTime(10, 0));

} // namespace

// One plug-in load and one simulated platform serve every test function. Only the clock is reset
// between them.
class TestRoomwardenDialog : public QObject {
    Q_OBJECT
private:
    Plugin* plugin_ = nullptr;
    std::unique_ptr<PlatformRig> platform_;
    ManualClock clock_;
    // Set from the plug-in's exported function. cleanupTestCase passes nullptr so the plug-in no
    // longer holds clock_ once the test object is destroyed.
    void (*useClock_)(RoomwardenClock*) = nullptr;

    // The answer is registered before the dialog opens and runs while it is open on screen. The
    // return value is the plug-in's: true after the ok button, false when the answer leaves
    // without it.
    bool Configure(XElement* element, std::function<void(QDialog*)> answer)
    {
        AnswerDialog(QStringLiteral("win_room_manage"), std::move(answer));
        return plugin_->Configure(element, false);
    }

    // The dialog reads this list when it opens, so call it before Configure.
    void SetBlocks(const QJsonArray& blocks)
    {
        platform_->Platform().UpdateRoom([&](SimRoom& room) { room.blocks = blocks; });
    }

private slots:
    void initTestCase()
    {
        InitEnvironment();
        QString error;
        // On failure the error text becomes the QVERIFY2 message and the whole test case stops.
        plugin_ = Plugin::Load(QStringLiteral("Roomwarden"), QStringLiteral("RoomwardenPlugin"), &error);
        QVERIFY2(plugin_, qPrintable(error));
        useClock_ = plugin_->Export<void (*)(RoomwardenClock*)>("RoomwardenUseClock");
        QVERIFY(useClock_);
        // Installed before the platform starts, so everything the plug-in times goes by clock_.
        useClock_(&clock_);
        platform_ = std::make_unique<PlatformRig>();
        QVERIFY(platform_->Start());
    }

    void cleanupTestCase()
    {
        if (useClock_)
            useClock_(nullptr);
        platform_.reset();
    }

    // Every expected date and unblock time below counts from 2026-03-01 10:00 because of this
    // reset.
    void init() { clock_.Reset(kStart); }

    void tabsControlsAndTexts()
    {
        XElement element(L"warden");
        bool seen = false;
        // The answer never presses ok, hence the expected false. seen catches a dialog that never
        // opened, in which case none of the checks inside would run.
        QVERIFY(!Configure(&element, [&](QDialog* d) {
            seen = true;
            QCOMPARE(d->windowTitle(), QStringLiteral("插件 - 房管助手"));
            auto* tabs = Child<QTabWidget>(d, "tabWidget");
            QCOMPARE(tabs->count(), 5);
            const QStringList names = {"自动禁言", "禁言记录", "礼物记录", "自动发言", "自动欢迎"};
            for (int i = 0; i < 5; ++i)
                QCOMPARE(tabs->tabText(i), names.at(i));
            QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("auto_block_page"));
            QCOMPARE(Child<QCheckBox>(d, "block_open_check")->text(), QStringLiteral("开启"));
            auto* blocks = Child<QTableWidget>(d, "block_list_show");
            auto* gifts = Child<QTableWidget>(d, "gift_list_show");
            const QList<int> blockWidths = {174, 174, 158, 112}, giftWidths = {158, 174, 174, 112};
            const QStringList blockHeads = {"被封的观众", "操作人", "自动解封时间", "操作"};
            const QStringList giftHeads = {"送礼时间", "送礼人", "礼物名称", "数量"};
            for (int c = 0; c < 4; ++c) {
                QCOMPARE(blocks->horizontalHeaderItem(c)->text(), blockHeads.at(c));
                QCOMPARE(blocks->columnWidth(c), blockWidths.at(c));
                QCOMPARE(gifts->horizontalHeaderItem(c)->text(), giftHeads.at(c));
                QCOMPARE(gifts->columnWidth(c), giftWidths.at(c));
            }
            QStringList labels;
            // Collected in findChildren order, i.e. the order of the page's child tree.
            for (QLabel* label : tabs->widget(1)->findChildren<QLabel*>())
                labels << label->text();
            QCOMPARE(labels, (QStringList{"被封用户", "操作人", "自动解封时间", "操作"}));
            auto* combo = Child<QComboBox>(d, "auto_speak_combo");
            QCOMPARE(combo->count(), 5);
            const QStringList items = {"半分钟", "1分钟", "1分半钟", "2分钟", "2分半钟"};
            for (int i = 0; i < 5; ++i) {
                QCOMPARE(combo->itemText(i), items.at(i));
                // Item data is the interval in seconds, 30 × (index + 1); index 3 is 120, as the
                // saving test checks.
                QCOMPARE(combo->itemData(i).toInt(), 30 * (i + 1));
            }
            QCOMPARE(Child<QTextEdit>(d, "auto_speak_edit")->placeholderText(), QStringLiteral("在此输入自动发言内容..."));
            QCOMPARE(Child<QTextEdit>(d, "auto_welcome_edit")->placeholderText(), QStringLiteral("在此输入欢迎内容..."));
            QCOMPARE(Child<QCheckBox>(d, "auto_speak_check")->text(), QStringLiteral("开启自动发言"));
            QCOMPARE(Child<QCheckBox>(d, "auto_welcome_check")->text(), QStringLiteral("开启自动欢迎"));
            // Defaults.
            QVERIFY(!Child<QCheckBox>(d, "block_open_check")->isChecked());
            QCOMPARE(combo->currentIndex(), 0);
            QCOMPARE(Child<QTextEdit>(d, "auto_welcome_edit")->toPlainText(), QStringLiteral("欢迎 #观众# 进入直播间！"));
        }));
        QVERIFY(seen);
    }

    // A stored interval that matches no item falls back to the first item (30 s). 45 and 0 both
    // show it.
    void intervalOnOpening_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("item");
        QTest::newRow("60") << 60 << "1分钟";
        QTest::newRow("150") << 150 << "2分半钟";
        QTest::newRow("45 is no choice") << 45 << "半分钟";
        QTest::newRow("0 is no choice") << 0 << "半分钟";
    }
    void intervalOnOpening()
    {
        QFETCH(int, seconds);
        QFETCH(QString, item);
        XElement element(L"warden");
        // Stored where the dialog's save writes it, under the data child.
        element.CreateElement(L"data")->SetInt(L"auto_speak_time", seconds);
        QString shown;
        // Only reads the combo; the dialog is closed without saving, so the result is ignored.
        Configure(&element, [&](QDialog* d) { shown = Child<QComboBox>(d, "auto_speak_combo")->currentText(); });
        QCOMPARE(shown, item);
    }

    void savingWritesAndActsAtOnce()
    {
        XElement element(L"warden");
        QVERIFY(Configure(&element, [](QDialog* d) {
            Child<QCheckBox>(d, "block_open_check")->setChecked(true);
            Child<QTextEdit>(d, "block_edit")->setPlainText(QStringLiteral("代练;加微信"));
            Child<QCheckBox>(d, "auto_speak_check")->setChecked(true);
            // Index 3 is saved as 120 seconds.
            Child<QComboBox>(d, "auto_speak_combo")->setCurrentIndex(3);
            Child<QTextEdit>(d, "auto_speak_edit")->setPlainText(QStringLiteral("点点关注"));
            Child<QCheckBox>(d, "auto_welcome_check")->setChecked(true);
            Child<QTextEdit>(d, "auto_welcome_edit")->setPlainText(QStringLiteral("欢迎#观众#"));
            Child<QPushButton>(d, "ok_btn")->click();
        }));
        XElement* data = element.GetElement(L"data");
        QVERIFY(data);
        QCOMPARE(data->GetInt(L"block_open"), 1);
        QCOMPARE(data->GetQString(L"block_text"), QStringLiteral("代练;加微信"));
        QCOMPARE(data->GetInt(L"auto_speak_open"), 1);
        QCOMPARE(data->GetInt(L"auto_speak_time"), 120);
        QCOMPARE(data->GetQString(L"auto_speak_text"), QStringLiteral("点点关注"));
        QCOMPARE(data->GetInt(L"auto_welcome_open"), 1);
        QCOMPARE(data->GetQString(L"auto_welcome_text"), QStringLiteral("欢迎#观众#"));

        // No source and no settings change by the host: the worker took the settings from the dialog.
        const int blocks = platform_->BlocksFromKit().size();
        const int lines = platform_->LinesFromKit().size();
        // The message contains "加微信", one of the saved words, so the worker issues one block
        // request.
        QVERIFY(platform_->Chat(310001, QStringLiteral("广告号"), QStringLiteral("加微信领福利")));
        // This event produces one line with the saved text, #观众# replaced by the nickname:
        // "欢迎#观众#" becomes "欢迎新朋友".
        QVERIFY(platform_->Fans(310002, QStringLiteral("新朋友")));
        QTRY_COMPARE_WITH_TIMEOUT(platform_->BlocksFromKit().size(), blocks + 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(platform_->LinesFromKit().size(), lines + 1, 5000);
        QCOMPARE(platform_->LinesFromKit().last(), QStringLiteral("欢迎新朋友"));

        // Closing without confirming changes nothing.
        Configure(&element, [](QDialog* d) { Child<QCheckBox>(d, "block_open_check")->setChecked(false); });
        QCOMPARE(data->GetInt(L"block_open"), 1);
    }

    // Expected unblock time is the first midnight at or after creation plus one day. 03-01 10:00
    // gives 03-03 00:00. 03-01 00:00 gives 03-02 00:00 exactly. 12-31 00:00:01 gives 2027-01-02.
    // An unreadable time is taken as the clock's 03-01 10:00.
    void blockTableFromThePlatform_data()
    {
        QTest::addColumn<QString>("created");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("unblock");
        QTest::newRow("ten in the morning of the first") << "2026-03-01 10:00:00" << 1 << "2026-03-03 00:00:00";
        QTest::newRow("midnight starting the first") << "2026-03-01 00:00:00" << 1 << "2026-03-02 00:00:00";
        QTest::newRow("one second past midnight") << "2026-12-31 00:00:01" << 1 << "2027-01-02 00:00:00";
        QTest::newRow("other type") << "2026-03-01 10:00:00" << 2 << "永久禁言";
        QTest::newRow("unreadable time counts from now") << "yesterday" << 1 << "2026-03-03 00:00:00";
    }
    void blockTableFromThePlatform()
    {
        QFETCH(QString, created);
        QFETCH(int, type);
        QFETCH(QString, unblock);
        // The older entry has type 2, so its row shows the permanent text whatever the data row's
        // values are.
        SetBlocks({Block(500001, QStringLiteral("先封的"), QStringLiteral("2026-01-01 08:00:00"), 2),
            Block(500002, QStringLiteral("后封的"), created, type)});
        XElement element(L"warden");
        QList<QStringList> rows;
        QVariant uid, nick, page;
        QString button;
        Configure(&element, [&](QDialog* d) {
            auto* table = Child<QTableWidget>(d, "block_list_show");
            for (int r = 0; r < table->rowCount(); ++r)
                rows << Row(table, r);
            button = ButtonOf(table, 0)->text();
            // The button carries the user's uid and nickname as properties for the unblock
            // request.
            uid = ButtonOf(table, 0)->property("uid");
            nick = ButtonOf(table, 0)->property("nick_name");
            page = table->property("page");
        });
        QCOMPARE(rows.size(), 2);
        // Each entry goes in at the top: the list's last entry is the first row.
        QCOMPARE(rows.at(0), (QStringList{"后封的", "房管小助手", unblock}));
        QCOMPARE(rows.at(1), (QStringList{"先封的", "房管小助手", "永久禁言"}));
        QCOMPARE(button, QStringLiteral("解封"));
        QCOMPARE(uid.toInt(), 500002);
        QCOMPARE(nick.toString(), QStringLiteral("后封的"));
        QCOMPARE(page.toInt(), 1);
        // The list was fetched from the platform's block-list endpoint, not from anything cached.
        const auto asked = platform_->Platform().Api().requestsTo("/user/block.list/520/100-1.json");
        QVERIFY(!asked.empty());
    }

    void unblockReachesThePlatformAndRemovesTheRow()
    {
        // A failure text left by an earlier test would make the check at the end meaningless.
        QVERIFY(NoUnblockWarning());
        SetBlocks({Block(500010, QStringLiteral("刷屏的"), SimPlatform::Now(), 1)});
        XElement element(L"warden");
        QString during;
        bool disabled = false;
        int rowsAfter = -1;
        bool warnedAfterTheLimit = true;
        QImage shot;
        bool buttonShown = false;
        Configure(&element, [&](QDialog* d) {
            auto* tabs = Child<QTabWidget>(d, "tabWidget");
            // Showing the block tab puts the table on screen for the screenshot and the pixel
            // check.
            tabs->setCurrentIndex(1);
            auto* table = Child<QTableWidget>(d, "block_list_show");
            QPushButton* button = ButtonOf(table, 0);
            shot = d->grab().toImage();
            // The button is on screen in the first row: its box in the screenshot holds its label's
            // dark pixels on the light button face.
            const QRect at(button->mapTo(d, QPoint(0, 0)), button->size());
            int dark = 0, light = 0;
            for (int y = at.top(); y <= at.bottom(); ++y) {
                for (int x = at.left(); x <= at.right(); ++x) {
                    const int grey = qGray(shot.pixel(x, y));
                    dark += grey < 80 ? 1 : 0;
                    light += grey > 200 ? 1 : 0;
                }
            }
            // Thresholds are grey < 80 for label pixels and > 200 for the face. More than a third
            // of the box must be light: an 80×24 button needs over 640 light pixels. The box must
            // also lie inside the dialog.
            buttonShown = button->isVisibleTo(d) && d->rect().contains(at) && dark > 20 && light > at.width() * at.height() / 3;
            button->click();
            // Read right after the click and before any reply: the button already shows the
            // pending text and is disabled.
            during = button->text();
            disabled = !button->isEnabled();
            // Checked below through rowsAfter, outside the dialog.
            (void)QTest::qWaitFor([&]() { return table->rowCount() == 0; }, 5000);
            rowsAfter = table->rowCount();
            // The confirmation ended the wait: its time limit passing later reports no failure.
            clock_.Advance(10000);
            warnedAfterTheLimit = WarningTexts().contains(kUnblockFailed);
        });
        QVERIFY(shot.save(OutputDir() + QStringLiteral("/roomwarden_block_list.png")));
        QVERIFY(buttonShown);
        QCOMPARE(during, QStringLiteral("解封中"));
        QVERIFY(disabled);
        QCOMPARE(rowsAfter, 0);
        QVERIFY(!warnedAfterTheLimit);
        // The unblock request as the platform received it: action 0 with the uid, name and fixed
        // message.
        const QJsonObject request = platform_->BlocksFromKit().last();
        QCOMPARE(request.value("uid").toInt(), 500010);
        QCOMPARE(request.value("action").toInt(), 0);
        QCOMPARE(request.value("name").toString(), QStringLiteral("刷屏的"));
        QCOMPARE(request.value("msg").toString(), QStringLiteral("PC主播工具房管插件手动解封"));
        QVERIFY(platform_->Platform().Room().blocks.isEmpty());
    }

    void failedUnblockGivesTheButtonBack()
    {
        QVERIFY(NoUnblockWarning());
        SetBlocks({Block(500020, QStringLiteral("还在封"), SimPlatform::Now(), 1)});
        XElement element(L"warden");
        QString after;
        bool enabled = false;
        QStringList warnings;
        const int requests = platform_->BlocksFromKit().size();
        Configure(&element, [&](QDialog* d) {
            QPushButton* button = ButtonOf(Child<QTableWidget>(d, "block_list_show"), 0);
            // The chat system is stopped inside the dialog, so the click finds no way to send.
            Singleton<VelmarDanmuSystem>::Instance(true)->Stop(); // the request cannot go out
            button->click();
            after = button->text();
            enabled = button->isEnabled();
            warnings = WarningTexts();
        });
        VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
        // Restarted and awaited so later test functions have a working chat connection again.
        chat->Start();
        QTRY_COMPARE_WITH_TIMEOUT(chat->GetStatus(), 3, 10000);
        QCOMPARE(after, QStringLiteral("解封"));
        QVERIFY(enabled);
        QVERIFY(warnings.contains(kUnblockFailed));
        // No request went out, and the simulated room still holds the block.
        QCOMPARE(platform_->BlocksFromKit().size(), requests);
        QCOMPARE(platform_->Platform().Room().blocks.size(), 1);
    }

    void unansweredUnblockGivesTheButtonBackAfterTenSeconds()
    {
        // The server takes the request and never confirms it.
        QVERIFY(NoUnblockWarning());
        SetBlocks({Block(500025, QStringLiteral("没回音"), SimPlatform::Now(), 1)});
        ChatSimServer* server = platform_->Platform().ChatServers().first();
        // Switched back on only after the dialog closes. The QVERIFYs come after that, so a
        // failure cannot leave the server silent for later tests.
        server->SetAnswerBlocks(false);
        XElement element(L"warden");
        struct State {
            QString text;
            bool enabled = false;
            bool warned = false;
        } clicked, justBefore, after;
        bool sent = false;
        const int requests = platform_->BlocksFromKit().size();
        Configure(&element, [&](QDialog* d) {
            QPushButton* button = ButtonOf(Child<QTableWidget>(d, "block_list_show"), 0);
            auto state = [&]() {
                return State{button->text(), button->isEnabled(), WarningTexts().contains(kUnblockFailed)};
            };
            button->click();
            clicked = state();
            // Waits until the request actually reached the platform, so the limit measured below
            // starts from a sent request.
            sent = QTest::qWaitFor([&]() { return platform_->BlocksFromKit().size() == requests + 1; }, 5000);
            // One millisecond short of the limit: still pending, no warning.
            clock_.Advance(9999);
            justBefore = state();
            // Total 10000 ms: the limit falls due, the button comes back and the failure text
            // appears.
            clock_.Advance(1);
            after = state();
        });
        server->SetAnswerBlocks(true);
        QVERIFY(sent);
        QCOMPARE(clicked.text, QStringLiteral("解封中"));
        QVERIFY(!clicked.enabled);
        QCOMPARE(justBefore.text, QStringLiteral("解封中"));
        QVERIFY(!justBefore.enabled);
        QVERIFY(!justBefore.warned);
        QCOMPARE(after.text, QStringLiteral("解封"));
        QVERIFY(after.enabled);
        QVERIFY(after.warned);
    }

    void liveGagMessagesChangeTheTable()
    {
        SetBlocks({Block(500030, QStringLiteral("甲"), SimPlatform::Now(), 1),
            Block(500031, QStringLiteral("乙"), SimPlatform::Now(), 1)});
        XElement element(L"warden");
        QList<QStringList> rows;
        QString newUid;
        Configure(&element, [&](QDialog* d) {
            auto* table = Child<QTableWidget>(d, "block_list_show");
            ChatSimServer* server = platform_->Platform().ChatServers().first();
            // The first message names 甲 (500030), whose row disappears. The second names a new
            // user 丙 (500032), who goes in at the top with operator 超管 and the permanent text.
            server->Broadcast(ChatSimMessages::BlockNotify(1, 0, 500030, 0, QStringLiteral("甲"), QStringLiteral("房管"), QString()));
            server->Broadcast(ChatSimMessages::BlockNotify(2, 1, 500032, 0, QStringLiteral("丙"), QStringLiteral("超管"), QString()));
            (void)QTest::qWaitFor([&]() { return table->rowCount() == 2 && table->item(0, 0)->text() == QStringLiteral("丙"); }, 5000);
            for (int r = 0; r < table->rowCount(); ++r)
                rows << Row(table, r);
            // The uid property is read as text, hence "500032".
            newUid = ButtonOf(table, 0)->property("uid").toString();
        });
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0), (QStringList{"丙", "超管", "永久禁言"}));
        QCOMPARE(rows.at(1).at(0), QStringLiteral("乙"));
        QCOMPARE(newUid, QStringLiteral("500032"));
    }

    void giftTableFromTodaysLogAndLiveGifts()
    {
        // Today is the clock's 2026-03-01: the log's entries of the days around it stay out.
        platform_->Platform().UpdateRoom([&](SimRoom& room) {
            // The log is oldest first and mixes text and number counts, both shown as digits.
            // Entries stamped exactly 03-01 00:00:00 stay in, while 02-28 23:59:59 and 03-02
            // 00:00:00 stay out.
            room.giftLog = QJsonArray{
                QJsonObject{{"dateline", "2026-02-28 23:59:59"}, {"nickname", "昨天的"}, {"name", "鲜花"}, {"count", "9"}},
                QJsonObject{{"dateline", "2026-03-01 00:00:00"}, {"nickname", "早到的"}, {"name", "鲜花"}, {"count", "3"}},
                QJsonObject{{"dateline", "2026-03-01 09:58:00"}, {"nickname", "风吹麦浪"}, {"name", "火箭"}, {"count", 1}},
                QJsonObject{{"dateline", "2026-03-02 00:00:00"}, {"nickname", "明天的"}, {"name", "鲜花"}, {"count", "4"}},
            };
        });
        XElement element(L"warden");
        QList<QStringList> rows;
        QImage shot;
        Configure(&element, [&](QDialog* d) {
            Child<QTabWidget>(d, "tabWidget")->setCurrentIndex(2);
            auto* table = Child<QTableWidget>(d, "gift_list_show");
            // Moves the clock from 10:00:00 to 10:01:30, the time stamp the live gift row gets.
            clock_.Advance(90 * 1000);
            QVERIFY(platform_->Gift(QStringLiteral("夜猫子"), 2, 5));        // live
            // A gift in another room and a gift id outside the room's list leave the table
            // unchanged; only the first call adds a row.
            QVERIFY(platform_->Gift(QStringLiteral("别家"), 2, 5, 521));     // another room
            QVERIFY(platform_->Gift(QStringLiteral("怪礼物"), 77, 1));       // not in the room's list
            for (int r = 0; r < table->rowCount(); ++r)
                rows << Row(table, r);
            shot = d->grab().toImage();
        });
        QVERIFY(shot.save(OutputDir() + QStringLiteral("/roomwarden_gift_list.png")));
        // Newest on top: the live gift, then today's log entries from latest to earliest.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0), (QStringList{"2026-03-01 10:01:30", "夜猫子", "棒棒糖", "5"}));
        QCOMPARE(rows.at(1), (QStringList{"2026-03-01 09:58:00", "风吹麦浪", "火箭", "1"}));
        QCOMPARE(rows.at(2), (QStringList{"2026-03-01 00:00:00", "早到的", "鲜花", "3"}));
    }

    void tabClicksAreUsageEvents()
    {
        DataStatis* statis = Singleton<DataStatis>::Instance(true);
        // Every usage event is a request to "/" whose etype parameter is the event's key, in
        // sending order.
        auto sent = [this]() {
            QStringList keys;
            for (const SimApiServer::Request& r : platform_->Platform().Api().requestsTo("/"))
                keys << QString::fromStdString(r.param("etype"));
            return keys;
        };
        auto clickAll = [this]() {
            XElement element(L"warden");
            Configure(&element, [](QDialog* d) {
                auto* tabs = Child<QTabWidget>(d, "tabWidget");
                for (int i = 0; i < 5; ++i)
                    emit tabs->tabBarClicked(i);
            });
        };
        // Requests from earlier test functions are left out by comparing only from this count on.
        const int before = sent().size();
        // With user data 8 at 0 the tab clicks record nothing. At 1, the five tabs record keys 19
        // to 23, in tab order.
        statis->SetUserData(8, 0);
        clickAll();
        QCOMPARE(sent().size(), before); // not allowed: nothing recorded
        statis->SetUserData(8, 1);
        clickAll();
        const QStringList keys = sent().mid(before);
        QStringList expected;
        for (int n = 19; n <= 23; ++n)
            expected << statis->Key(n);
        QCOMPARE(keys, expected);
        // Put back to 0 because the DataStatis singleton outlives this test function.
        statis->SetUserData(8, 0);
    }
};

QTEST_MAIN(TestRoomwardenDialog)
#include "tst_roomwardendialog.moc"
