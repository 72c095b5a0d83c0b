#pragma once

#include "QFramelessDialog.h"

class ColorLabel;
class MyFontComboBox;
class QCheckBox;
class QComboBox;
class QPushButton;
class QSlider;
class QSpinBox;
class XElement;

/// The music-title settings dialog (object name "win_music_plugin"): font, size, bold, italic,
/// vertical, scroll speed, opacity and colour of the line, saved into the source's "data" with the
/// item's measured size. Finishes with 0 after saving (ok_btn), 1 when closed (close_btn).
class UI_TunebarSetting : public QFramelessDialog {
    Q_OBJECT
public:
    /// `element` is the source's configuration element (its "data" child is created when missing).
    explicit UI_TunebarSetting(XElement* element, QWidget* parent = nullptr);
    ~UI_TunebarSetting() override;

    /// The sample line the item's size is measured with.
    static QString SampleTitle();

public slots:
    void HandleOk();

private slots:
    void HandleSliderChanged(int value);
    void HandleOpacityTextChanged(const QString& text);

private:
    void BuildLayout();
    void Load();
    void Save();

    XElement* element_;
    XElement* data_;
    MyFontComboBox* font_combo_ = nullptr;
    QSpinBox* font_size_spin_ = nullptr;
    QCheckBox* bold_check_ = nullptr;
    QCheckBox* italic_check_ = nullptr;
    QCheckBox* vertical_check_ = nullptr;
    QComboBox* scroll_speed_combo_ = nullptr;
    QSlider* alpha_text_slider_ = nullptr;
    QComboBox* alpha_text_combo_ = nullptr;
    ColorLabel* color_label_ = nullptr;
    QPushButton* ok_btn_ = nullptr;
    QPushButton* close_btn_ = nullptr;
};
