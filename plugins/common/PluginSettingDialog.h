#pragma once

#include "VelmarFrameDialog.h"

#include <QList>
#include <QSize>
#include <QString>

class QPushButton;
class QWidget;
class XElement;

/// What every plug-in's settings dialog shares: the toolkit's frame (VelmarFrameDialog: the painted
/// "background_widget", the title bar with "title_label" and "close_btn", the "body_widget" for the
/// dialog's own controls), the source's configuration element with its "data" child, which the
/// dialog edits, and the ok button that saves.
///
/// Results, as the host's configuration callback reads them: the close button finishes with 1 and
/// saves nothing; ok_btn (AddOkButton) runs Confirm() and finishes with 0 when that returned true.
class PluginSettingDialog : public VelmarFrameDialog {
    Q_OBJECT
public:
    /// When the element's "data" child is made if the element has none yet.
    enum class DataElement {
        kOnOpen, ///< at construction, so Data() is never null
        kOnSave, ///< by EnsureData() when the dialog saves: closing leaves the element as it was
        kUnused, ///< the dialog keeps no settings in "data"
    };

    ~PluginSettingDialog() override;

    /// The source's configuration element, owned by the host.
    XElement* Element() const { return element_; }
    /// Its "data" child; null under kOnSave (before EnsureData) or kUnused while there is none.
    XElement* Data() const { return data_; }

public slots:
    /// ok_btn: Confirm(), then done(0) when it returned true.
    void HandleOk();

protected:
    /// Builds the frame: `title` is the window title and the caption, `size` the fixed window size,
    /// `styleSheet` the dialog's own rules on top of the frame's. The sheet is set once, here: Qt
    /// does not re-read a changed sheet for children polished before the dialog itself is.
    PluginSettingDialog(XElement* element, const QString& title, const QSize& size, DataElement data, QWidget* parent,
                        const QString& styleSheet = QString());

    /// Saves the dialog's settings. False keeps the dialog open (a failed check, or an ok button that
    /// acts instead of saving). The base saves nothing.
    virtual bool Confirm();

    /// The "data" child, created now when missing.
    XElement* EnsureData();

    /// Adds the foot row of the body: the `before` buttons, then ok_btn reading `text`, centred.
    QPushButton* AddOkButton(const QString& text, const QList<QPushButton*>& before = {});

private:
    XElement* element_;
    XElement* data_ = nullptr;
};
