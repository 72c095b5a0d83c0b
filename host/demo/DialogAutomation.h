#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class HostScene;
class SceneItem;

/// A plug-in's settings dialog worked the way a user works it: widgets are found by their object
/// names, filled and pressed. Every lookup that fails is remembered (Missing()), so a part can log
/// which names a changed dialog no longer has instead of silently doing nothing.
class DialogForm {
public:
    explicit DialogForm(QDialog* dialog);

    QDialog* Dialog() const { return dialog_; }
    /// The child of type T with this object name; nullptr (and remembered) when there is none.
    template <typename T>
    T* Find(const QString& name) const
    {
        T* widget = dialog_ ? dialog_->template findChild<T*>(name) : nullptr;
        if (!widget)
            missing_ << name;
        return widget;
    }

    /// Types `text` into a QLineEdit, QPlainTextEdit or QTextEdit, or picks the item of a
    /// QComboBox with that text (an editable one takes any text). False when there is no such
    /// widget or item, or a line edit cut the text to its maximum length.
    bool SetText(const QString& name, const QString& text);
    /// Checks or unchecks a check box, radio button or checkable button (clicking it when needed,
    /// so the dialog sees a click).
    bool SetChecked(const QString& name, bool checked);
    /// Sets a spin box, slider or dial, or a QComboBox's current index.
    bool SetValue(const QString& name, int value);
    /// Clicks a button (QAbstractButton::click: pressed, released, clicked).
    bool Press(const QString& name);

    /// The text of a QLabel, QLineEdit or button; empty when missing.
    QString Text(const QString& name) const;
    /// The value of a progress bar, slider or spin box; -1 when missing.
    int Value(const QString& name) const;
    /// True when the widget exists and is visible.
    bool IsVisible(const QString& name) const;
    /// Texts of the visible QLabels whose object name starts with `prefix` (validation tips).
    QStringList VisibleLabels(const QString& prefix) const;
    /// Object names looked up that the dialog did not have, in lookup order, each once.
    QStringList Missing() const;

private:
    QPointer<QDialog> dialog_;
    mutable QStringList missing_;
};

/// Drives a plug-in's modal settings dialog from the outside. The dialog is opened by the host's own
/// call of the plug-in's configuration callback (HostScene::Configure, as the host window's
/// "Settings" button does) and runs its own event loop; once a visible top-level dialog with the
/// given object name appears, `act` runs on it once, from inside that loop.
///
/// Most callers need only Configure:
///     DialogAutomation::Configure(scene, item, "win_vote_setting", [&](DialogForm& form) {
///         form.SetText("title_edit", question);
///         form.Press("ok_btn");
///     });
/// Arm/Disarm watch for a dialog that something else opens.
class DialogAutomation : public QObject {
    Q_OBJECT
public:
    /// What Configure saw.
    struct Outcome {
        bool shown = false;     ///< the dialog appeared and `fill` ran on it
        bool confirmed = false; ///< the host's configuration call reported the dialog as confirmed
    };

    /// Opens `item`'s settings dialog through the host, runs `fill` on the dialog named
    /// `dialogName` and returns once the dialog has closed (`fill` presses its ok or close button,
    /// or keeps it open and closes it later). Blocks in the dialog's event loop. Names that
    /// `fill` looked up in vain are logged.
    static Outcome Configure(HostScene& scene, SceneItem* item, const QString& dialogName,
                             const std::function<void(DialogForm&)>& fill, int timeoutMs = 5000);

    DialogAutomation(QString objectName, std::function<void(QDialog*)> act, int timeoutMs = 5000,
        QObject* parent = nullptr);

    /// Starts watching for the dialog (every 10 ms); call just before the dialog opens.
    void Arm();
    void Disarm();
    bool Acted() const { return acted_; }

private:
    void Poll();

    QString objectName_;
    std::function<void(QDialog*)> act_;
    QTimer poll_;
    int attemptsLeft_ = 0;
    int maxAttempts_;
    int timeoutMs_;
    bool acted_ = false;
};
