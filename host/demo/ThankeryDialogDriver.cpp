/*
 * Fills the gift-thanks dialog from inside the host's own Configure call: the callback is armed
 * before scene_.Configure(item) opens the dialog and disarmed after it returns. The result needs
 * both the host's confirmation and the callback having typed the values.
 */
#include "ThankeryDialogDriver.h"

#include "DialogAutomation.h"
#include "HostLog.h"
#include "HostScene.h"

#include <QDialog>
#include <QPushButton>
#include <QSpinBox>

const char ThankeryDialogDriver::kDialogName[] = "win_gift_answer";

ThankeryDialogDriver::ThankeryDialogDriver(HostScene& scene, QObject* parent)
    : QObject(parent)
    , scene_(scene)
{
}

bool ThankeryDialogDriver::Configure(SceneItem* item, int lines, int fontSize)
{
    bool typed = false;
    DialogAutomation automation(QLatin1String(kDialogName), [&](QDialog* dialog) {
        auto* count = dialog->findChild<QSpinBox*>(QStringLiteral("max_count_spin"));
        auto* size = dialog->findChild<QSpinBox*>(QStringLiteral("font_size_spin"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ok_btn"));
        // A missing control closes the dialog when close_btn exists and leaves typed false, so
        // Configure returns false.
        if (!count || !size || !ok) {
            HostLogFailure("ThankeryDialogDriver::Configure the gift-thanks dialog lacks a control");
            if (auto* close = dialog->findChild<QPushButton*>(QStringLiteral("close_btn")))
                close->click();
            return;
        }
        count->setValue(lines);
        size->setValue(fontSize);
        typed = true;
        ok->click();
    });
    automation.Arm();
    const bool confirmed = scene_.Configure(item);
    automation.Disarm();
    // Acted false means the callback never ran: the dialog did not appear during the host's call.
    if (!automation.Acted())
        HostLogFailure("ThankeryDialogDriver::Configure the gift-thanks dialog did not open");
    return confirmed && typed;
}
