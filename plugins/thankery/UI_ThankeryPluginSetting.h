#pragma once

#include "QFramelessDialog.h"

class ColorLabel;
class MyFontComboBox;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTextEdit;
class XElement;

/// The gift-thanks settings dialog (object name "win_gift_answer"): the look of the thank-you text,
/// how many lines show at once and for how long. Saving writes the "thankery_..." keys into the
/// source's "data" and the measured base size; finishes with 0 after saving, 1 when closed.
class UI_ThankeryPluginSetting : public QFramelessDialog {
    Q_OBJECT
public:
    /// `element` is the source's configuration element (its "data" child is created when missing).
    explicit UI_ThankeryPluginSetting(XElement* element, QWidget* parent = nullptr);
    ~UI_ThankeryPluginSetting() override;

    /// The built-in template as the style editor shows it: the fixed words grey, the placeholders plain.
    static QString TemplateRichText();

public slots:
    void HandleOk();
    /// Connected to the bold and italic boxes, the count and the font chooser; changes nothing.
    void UpdateEdit();

private:
    void BuildLayout();
    void Load();
    void Save();

    XElement* element_;
    QTextEdit* textEdit_ = nullptr;
    QSpinBox* max_count_spin_ = nullptr;
    QRadioButton* show_time_short_ = nullptr;
    QRadioButton* show_time_mid_ = nullptr;
    QRadioButton* show_time_long_ = nullptr;
    MyFontComboBox* font_combo_ = nullptr;
    QSpinBox* font_size_spin_ = nullptr;
    QCheckBox* bold_check_ = nullptr;
    QCheckBox* italic_check_ = nullptr;
    QCheckBox* vertical_check_ = nullptr;
    ColorLabel* color_label_ = nullptr;
    QSlider* alpha_text_slider_ = nullptr;
    QComboBox* alpha_text_combo_ = nullptr;
    QRadioButton* text_roll_speed_no_ = nullptr;
    QRadioButton* text_roll_speed_low_ = nullptr;
    QRadioButton* text_roll_speed_mid_ = nullptr;
    QRadioButton* text_roll_speed_fast_ = nullptr;
    QPushButton* ok_btn_ = nullptr;
    QPushButton* close_btn_ = nullptr;
};
