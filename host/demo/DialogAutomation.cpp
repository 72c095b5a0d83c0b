/*
 * Automates host dialogs as a user would. DialogAutomation polls the top-level widgets every 10 ms
 * for a shown, exposed dialog with a given object name. When it finds one, it stops polling and
 * runs its callback once per Arm. DialogForm wraps that dialog so callers can set, press and read
 * child widgets by object name, with each setter reading the widget back to report whether it took
 * the value. Configure combines the two: it arms the automation, runs the host's configure call,
 * disarms, and logs widget names the fill step could not find.
 */
#include "DialogAutomation.h"

#include "HostLog.h"
#include "HostScene.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QWindow>

DialogForm::DialogForm(QDialog* dialog)
    : dialog_(dialog)
{
}

bool DialogForm::SetText(const QString& name, const QString& text)
{
    QWidget* widget = Find<QWidget>(name);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // A max length or validator can change the text, so the result is checked by reading it
        // back.
        edit->setText(text); // textChanged, which the dialogs' enabling rules follow
        return edit->text() == text;
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
        edit->setPlainText(text);
        return true;
    }
    if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
        edit->setPlainText(text);
        return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // An exact item match is tried first. Only an editable combo accepts free text.
        const int index = combo->findText(text);
        if (index >= 0) {
            combo->setCurrentIndex(index);
            return true;
        }
        if (!combo->isEditable())
            return false;
        combo->setEditText(text);
        return true;
    }
    return false;
}

bool DialogForm::SetChecked(const QString& name, bool checked)
{
    auto* button = Find<QAbstractButton>(name);
    if (!button || !button->isCheckable())
        return false;
    // click() is used instead of setChecked so the button's click signals fire. A checked radio
    // button in an exclusive group stays checked when clicked, so the read-back reports false.
    if (button->isChecked() != checked)
        button->click();
    return button->isChecked() == checked;
}

bool DialogForm::SetValue(const QString& name, int value)
{
    QWidget* widget = Find<QWidget>(name);
    if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
        // The spin box clamps to its range. For example, 100 on an 8 to 72 box becomes 72, and the
        // method returns false.
        spin->setValue(value);
        return spin->value() == value;
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        slider->setValue(value);
        return slider->value() == value;
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // For a combo box, the value is an item index.
        if (value < 0 || value >= combo->count())
            return false;
        combo->setCurrentIndex(value);
        return true;
    }
    return false;
}

bool DialogForm::Press(const QString& name)
{
    auto* button = Find<QAbstractButton>(name);
    if (!button)
        return false;
    button->click();
    return true;
}

QString DialogForm::Text(const QString& name) const
{
    QWidget* widget = Find<QWidget>(name);
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return QString();
}

int DialogForm::Value(const QString& name) const
{
    QWidget* widget = Find<QWidget>(name);
    if (auto* bar = qobject_cast<QProgressBar*>(widget))
        return bar->value();
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
        return slider->value();
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        return spin->value();
    // -1 stands for no readable widget, which a progress bar or slider could also hold as a value.
    return -1;
}

bool DialogForm::IsVisible(const QString& name) const
{
    const QWidget* widget = Find<QWidget>(name);
    // isVisible is false while any ancestor is hidden, not only when the widget itself is.
    return widget && widget->isVisible();
}

QStringList DialogForm::VisibleLabels(const QString& prefix) const
{
    QStringList texts;
    if (!dialog_)
        return texts;
    for (const QLabel* label : dialog_->findChildren<QLabel*>()) {
        // An empty prefix matches every label in the dialog.
        if (label->objectName().startsWith(prefix) && label->isVisible())
            texts << label->text();
    }
    return texts;
}

QStringList DialogForm::Missing() const
{
    // A name reported several times is listed once.
    QStringList once = missing_;
    once.removeDuplicates();
    return once;
}

DialogAutomation::Outcome DialogAutomation::Configure(HostScene& scene, SceneItem* item, const QString& dialogName,
                                                      const std::function<void(DialogForm&)>& fill, int timeoutMs)
{
    Outcome outcome;
    QStringList missing;
    DialogAutomation automation(
        dialogName,
        [&](QDialog* dialog) {
            outcome.shown = true;
            DialogForm form(dialog);
            fill(form);
            missing = form.Missing();
        },
        timeoutMs);
    automation.Arm();
    outcome.confirmed = scene.Configure(item);
    automation.Disarm();
    if (!missing.isEmpty()) {
        HostLogFailure("DialogAutomation::Configure the dialog %s has no widget named %s", qUtf8Printable(dialogName),
                       qUtf8Printable(missing.join(QStringLiteral(", "))));
    }
    return outcome;
}

DialogAutomation::DialogAutomation(QString objectName, std::function<void(QDialog*)> act, int timeoutMs,
                                   QObject* parent)
    : QObject(parent)
    , objectName_(std::move(objectName))
    , act_(std::move(act))
    , maxAttempts_(qMax(1, timeoutMs / 10))
    , timeoutMs_(timeoutMs)
{
    poll_.setInterval(10);
    connect(&poll_, &QTimer::timeout, this, &DialogAutomation::Poll);
}

void DialogAutomation::Arm()
{
    acted_ = false;
    // Resetting the count and the flag lets one automation be armed again for a later dialog.
    attemptsLeft_ = maxAttempts_;
    poll_.start();
}

void DialogAutomation::Disarm()
{
    poll_.stop();
}

void DialogAutomation::Poll()
{
    QDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Only once it is on the screen, as for a person: a dialog closed between its show() and
        // the window system mapping it is activated by Qt on the late map notice, when the window
        // is already gone from the screen (X11 answers that focus request with BadMatch).
        const QWindow* window = widget->windowHandle();
        // When several top-level widgets match, the last one listed is used.
        if (widget->objectName() == objectName_ && widget->isVisible() && window && window->isExposed())
            dialog = qobject_cast<QDialog*>(widget);
    }
    if (!dialog) {
        // The failure is logged once, when the last attempt is used up, and the timer then stays
        // stopped until Arm.
        if (--attemptsLeft_ <= 0) {
            poll_.stop();
            HostLogFailure("DialogAutomation::Poll no dialog named %s appeared within %d ms",
                           qUtf8Printable(objectName_), timeoutMs_);
        }
        return;
    }
    // The timer is stopped before act_ runs, so Poll cannot fire again while act_ works or
    // afterward, and act_ runs only once.
    poll_.stop();
    acted_ = true;
    act_(dialog);
}
