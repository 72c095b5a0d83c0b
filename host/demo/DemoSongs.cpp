/*
 * Drives the music overlay through its own settings dialog and then records each line of text it
 * shows. Configure needs no instance: it arms a DialogAutomation that sets the font size and bold
 * and then presses OK, and runs the host's configure call while that automation is armed. Once
 * Follow has given an item and a clock, each Sample call reads the item's data "text" and appends
 * a timestamped Shown entry only when the text changed. Titles and ToJson both read that recorded
 * list.
 */
#include "DemoSongs.h"

#include "DialogAutomation.h"
#include "HostScene.h"
#include "OBSApi.h"

#include <QCheckBox>
#include <QDialog>
#include <QJsonObject>
#include <QPushButton>
#include <QSpinBox>

const char DemoSongs::kClassName[] = "Tunebar";
const char DemoSongs::kDialogName[] = "win_music_plugin";

bool DemoSongs::Configure(HostScene& scene, SceneItem* item, int fontSize)
{
    if (!item)
        return false;
    // The lambda skips any widget it cannot find. OK is clicked last, so the font size and bold
    // are already set when the dialog accepts.
    DialogAutomation automation(QLatin1String(kDialogName), [fontSize](QDialog* dialog) {
        if (auto* size = dialog->findChild<QSpinBox*>(QStringLiteral("font_size_spin")))
            size->setValue(fontSize);
        if (auto* bold = dialog->findChild<QCheckBox*>(QStringLiteral("bold_check")))
            bold->setChecked(true);
        if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ok_btn")))
            ok->click();
    });
    // Arm comes before the host call so polling runs while that call is in progress. Disarm comes
    // after it so the timer stops even when no dialog ever appeared.
    automation.Arm();
    const bool confirmed = scene.Configure(item);
    automation.Disarm();
    // The host's answer alone is not enough; the automation must also have found the dialog and
    // acted on it.
    return confirmed && automation.Acted();
}

void DemoSongs::Follow(SceneItem* item, const QElapsedTimer* clock)
{
    item_ = item;
    clock_ = clock;
    // Sampling at once records the line already on screen, stamped with the clock's time at this
    // call.
    Sample();
}

void DemoSongs::Sample()
{
    if (!item_)
        return;
    const XElement* data = item_->GetElement() ? item_->GetElement()->GetElement(L"data") : nullptr;
    CTSTR text = data ? data->GetString(L"text", L"") : L"";
    // The first text starts equal to the empty last_, so an overlay showing nothing yet adds no
    // entry.
    if (last_ == text)
        return;
    last_ = text;
    // Without a clock, every entry is stamped 0 ms.
    lines_ << Shown{clock_ ? clock_->elapsed() : 0, QString::fromStdWString(last_)};
}

QStringList DemoSongs::Titles() const
{
    QStringList titles;
    for (const Shown& shown : lines_) {
        // A linear search keeps the titles in order of first appearance. A title that returns
        // later is listed once.
        if (!titles.contains(shown.text))
            titles << shown.text;
    }
    return titles;
}

QJsonArray DemoSongs::ToJson() const
{
    QJsonArray array;
    for (const Shown& shown : lines_)
        array.append(QJsonObject{{QStringLiteral("ms"), shown.ms}, {QStringLiteral("text"), shown.text}});
    return array;
}
