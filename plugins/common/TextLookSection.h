#pragma once

#include "TextLook.h"

#include <QObject>
#include <QStringList>

class ColorLabel;
class MyFontComboBox;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QRadioButton;
class QSlider;
class QSpinBox;
class QWidget;

/// The controls of a settings dialog that edit a TextLook, built into the dialog's grid:
///   "字体" font_combo; "字体大小" font_size_spin (12..72) with bold_check "粗体", italic_check "斜体"
///   and vertical_check "垂直显示"; "颜色" color_label; "透明度" alpha_text_slider (0..100) with the
///   editable alpha_text_combo and "%"; "滚动速度" as radio buttons text_roll_speed_no/low/mid/fast or
///   as scroll_speed_combo, each offering "无" 0, "慢" 10, "中" 20, "快" 30.
/// The opacity slider and the combo's text follow each other; a text that is no percentage leaves
/// the slider where it is.
class TextLookSection : public QObject {
    Q_OBJECT
public:
    enum class ScrollControl { kRadios, kCombo };
    /// What the font chooser does with a saved face this machine does not list.
    enum class UnlistedFont {
        kKeep,    ///< adds it to the list and keeps it selected, so saving stores it unchanged
        kGiveWay, ///< leaves the chooser on its current (first) face, which saving stores instead
    };
    struct Options {
        ScrollControl scroll = ScrollControl::kCombo;
        UnlistedFont unlistedFont = UnlistedFont::kKeep;
        QStringList opacityItems; ///< the opacity combo's ready-made percentages
    };

    /// Controls are made as children of `parent`.
    TextLookSection(QWidget* parent, const Options& options);
    ~TextLookSection() override;

    /// Adds the section's rows to `grid` (labels in column 0, controls in column 1) from `row` on;
    /// returns the first row after them.
    int AddRows(QGridLayout* grid, int row);

    /// Shows `look`; a font this machine does not list as Options::unlistedFont says; a scroll speed
    /// as the nearest offer at or above it ("慢" for 1..10, ...).
    void SetLook(const TextLook& look);
    /// The look the controls show.
    TextLook Look() const;

    MyFontComboBox* FontCombo() const { return font_combo_; }
    QCheckBox* BoldCheck() const { return bold_check_; }
    QCheckBox* ItalicCheck() const { return italic_check_; }

private slots:
    void HandleSliderChanged(int value);
    void HandleOpacityTextChanged(const QString& text);

private:
    ScrollControl scroll_;
    UnlistedFont unlisted_font_;
    MyFontComboBox* font_combo_ = nullptr;
    QSpinBox* font_size_spin_ = nullptr;
    QCheckBox* bold_check_ = nullptr;
    QCheckBox* italic_check_ = nullptr;
    QCheckBox* vertical_check_ = nullptr;
    ColorLabel* color_label_ = nullptr;
    QSlider* alpha_text_slider_ = nullptr;
    QComboBox* alpha_text_combo_ = nullptr;
    QRadioButton* speed_radios_[4] = {};
    QComboBox* scroll_speed_combo_ = nullptr;
    QWidget* parent_ = nullptr;
};
