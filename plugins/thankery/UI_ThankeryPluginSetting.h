#pragma once

#include "PluginSettingDialog.h"

class QRadioButton;
class QSpinBox;
class QTextEdit;
class TextLookSection;

/// The gift-thanks settings dialog (object name "win_gift_answer"): the look of the thank-you text,
/// how many lines show at once and for how long. Saving writes the "thankery_..." keys into the
/// source's "data" and the measured base size; finishes with 0 after saving, 1 when closed.
class UI_ThankeryPluginSetting : public PluginSettingDialog {
    Q_OBJECT
public:
    /// `element` is the source's configuration element (its "data" child is created when missing).
    explicit UI_ThankeryPluginSetting(XElement* element, QWidget* parent = nullptr);
    ~UI_ThankeryPluginSetting() override;

    /// The built-in template as the style editor shows it: the fixed words grey, the placeholders plain.
    static QString TemplateRichText();

public slots:
    /// Connected to the bold and italic boxes, the count and the font chooser; changes nothing.
    void UpdateEdit();

protected:
    /// Writes the keys into "data" (created now when missing) with the measured base size.
    bool Confirm() override;

private:
    void BuildLayout();
    void Load();

    QTextEdit* textEdit_ = nullptr;
    QSpinBox* max_count_spin_ = nullptr;
    QRadioButton* show_time_short_ = nullptr;
    QRadioButton* show_time_mid_ = nullptr;
    QRadioButton* show_time_long_ = nullptr;
    TextLookSection* look_ = nullptr;
};
