/*
 * Fills the room manager's dialog for a scene item as a user would. A DialogAutomation callback,
 * armed only around the scene's Configure call, finds each control by object name, then goes tab
 * by tab: it types the keywords, reads the block and gift row counts, sets the timed line, its
 * interval and the welcome, and presses OK. The reading counts as confirmed only when the scene
 * reports confirmation and the callback really typed the setup.
 */
#include "RoomwardenDialogDriver.h"

#include "DialogAutomation.h"
#include "HostLog.h"
#include "HostScene.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

const char RoomwardenDialogDriver::kDialogName[] = "win_room_manage";

namespace {

// Looks the child up by object name, returning null when there is none.
template <typename T>
T* Child(QDialog* dialog, const char* name)
{
    return dialog->findChild<T*>(QLatin1String(name));
}

/// A tab chosen as a click on its tab does it (the dialog records the click).
void ClickTab(QTabWidget* tabs, int index)
{
    emit tabs->tabBarClicked(index);
    tabs->setCurrentIndex(index);
}

} // namespace

RoomwardenDialogDriver::RoomwardenDialogDriver(HostScene& scene, QObject* parent)
    : QObject(parent)
    , scene_(scene)
{
}

RoomwardenReading RoomwardenDialogDriver::Configure(SceneItem* item, const RoomwardenSetup& setup)
{
    RoomwardenReading reading;
    bool typed = false;
    DialogAutomation automation(QLatin1String(kDialogName), [&](QDialog* dialog) {
        auto* tabs = Child<QTabWidget>(dialog, "tabWidget");
        auto* blockOpen = Child<QCheckBox>(dialog, "block_open_check");
        auto* blockEdit = Child<QTextEdit>(dialog, "block_edit");
        auto* speakOpen = Child<QCheckBox>(dialog, "auto_speak_check");
        auto* speakCombo = Child<QComboBox>(dialog, "auto_speak_combo");
        auto* speakEdit = Child<QTextEdit>(dialog, "auto_speak_edit");
        auto* welcomeOpen = Child<QCheckBox>(dialog, "auto_welcome_check");
        auto* welcomeEdit = Child<QTextEdit>(dialog, "auto_welcome_edit");
        auto* blocks = Child<QTableWidget>(dialog, "block_list_show");
        auto* gifts = Child<QTableWidget>(dialog, "gift_list_show");
        auto* ok = Child<QPushButton>(dialog, "ok_btn");
        // findData matches the combo item's data against the seconds, so an interval the combo
        // does not offer gives -1 and cancels the fill, just as a missing control does.
        const int interval = speakCombo ? speakCombo->findData(setup.intervalSeconds) : -1;
        if (!tabs || !blockOpen || !blockEdit || !speakOpen || interval < 0 || !speakEdit || !welcomeOpen
            || !welcomeEdit || !blocks || !gifts || !ok) {
            HostLogFailure("RoomwardenDialogDriver::Configure the room manager's dialog lacks a control");
            // Closing rather than pressing OK leaves typed false, so the reading is never
            // confirmed.
            if (auto* close = Child<QPushButton>(dialog, "close_btn"))
                close->click();
            return;
        }
        ClickTab(tabs, 0);
        blockOpen->setChecked(true);
        blockEdit->setPlainText(setup.keywords.join(QLatin1Char(';')));
        ClickTab(tabs, 1);
        // The row counts are taken as each records tab is shown, before OK, so they reflect the
        // records as the dialog opened them.
        reading.blockRows = blocks->rowCount();
        ClickTab(tabs, 2);
        reading.giftRows = gifts->rowCount();
        ClickTab(tabs, 3);
        speakOpen->setChecked(true);
        speakCombo->setCurrentIndex(interval);
        speakEdit->setPlainText(setup.timedLine);
        ClickTab(tabs, 4);
        welcomeOpen->setChecked(true);
        welcomeEdit->setPlainText(setup.welcome);
        typed = true;
        ok->click();
    });
    automation.Arm();
    const bool confirmed = scene_.Configure(item);
    automation.Disarm();
    // A confirmation without the callback's typing, such as a dialog closed some other way, is not
    // counted.
    reading.confirmed = confirmed && typed;
    // Acted stays false when no dialog with this name opened while armed; the reading then keeps
    // its defaults.
    if (!automation.Acted())
        HostLogFailure("RoomwardenDialogDriver::Configure the room manager's dialog did not open");
    return reading;
}
