/*
 * Builds the controls for editing a TextLook on a parent widget and lays them into grid rows. A
 * dialog constructs the section, calls AddRows, loads a look with SetLook and reads it back with
 * Look. Options choose whether scroll speed is a radio group or a combo, and whether a stored font
 * missing from the list is kept. The opacity slider and the editable opacity combo are kept in
 * step by two slots. Each slot blocks the other control's signals while it updates it, so neither
 * echoes the change back.
 */
#include "TextLookSection.h"

#include "ColorLabel.h"
#include "MyFontComboBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <initializer_list>

namespace {

/// The scroll speeds offered, in pixels per second, in the controls' order.
constexpr int kSpeeds[4] = {0, 10, 20, 30};

// Rounds a stored speed up to the next offered one: 5 gives index 1 (10), 15 gives 2 (20), and
// anything above 20 gives 3 (30); zero or negative gives 0.
int SpeedIndex(int speed)
{
    if (speed <= kSpeeds[0])
        return 0;
    if (speed <= kSpeeds[1])
        return 1;
    if (speed <= kSpeeds[2])
        return 2;
    return 3;
}

QCheckBox* Check(const char* name, const QString& text, QWidget* parent)
{
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(QLatin1String(name));
    return check;
}

} // namespace

TextLookSection::TextLookSection(QWidget* parent, const Options& options)
    : QObject(parent)
    , scroll_(options.scroll)
    , unlisted_font_(options.unlistedFont)
    , parent_(parent)
{
    // The widgets are children of parent rather than of the section; the section itself is a
    // QObject child of parent, so both are deleted with it.
    font_combo_ = new MyFontComboBox(parent);
    font_combo_->setObjectName(QStringLiteral("font_combo"));

    font_size_spin_ = new QSpinBox(parent);
    font_size_spin_->setObjectName(QStringLiteral("font_size_spin"));
    // QSpinBox clamps out-of-range values, so a stored size of 80 shows, and is read back, as 72.
    font_size_spin_->setRange(TextLook::kMinFontSize, TextLook::kMaxFontSize);
    bold_check_ = Check("bold_check", QStringLiteral("粗体"), parent);
    italic_check_ = Check("italic_check", QStringLiteral("斜体"), parent);
    vertical_check_ = Check("vertical_check", QStringLiteral("垂直显示"), parent);

    color_label_ = new ColorLabel(parent);
    color_label_->setObjectName(QStringLiteral("color_label"));
    color_label_->setFixedSize(40, 20);

    alpha_text_slider_ = new QSlider(Qt::Horizontal, parent);
    alpha_text_slider_->setObjectName(QStringLiteral("alpha_text_slider"));
    alpha_text_slider_->setRange(0, 100);
    alpha_text_combo_ = new QComboBox(parent);
    alpha_text_combo_->setObjectName(QStringLiteral("alpha_text_combo"));
    alpha_text_combo_->setEditable(true);
    alpha_text_combo_->addItems(options.opacityItems);
    alpha_text_combo_->setMaxVisibleItems(3);
    // The validator limits typed opacity to 0..100, but intermediate text still emits
    // editTextChanged, so HandleOpacityTextChanged checks the value again.
    alpha_text_combo_->setValidator(new QIntValidator(0, 100, alpha_text_combo_));

    const QString speedTexts[4] = {QStringLiteral("无"), QStringLiteral("慢"), QStringLiteral("中"),
                                   QStringLiteral("快")};
    // Only the control that scroll_ selects is created, so every later use tests scroll_ before
    // touching either one.
    if (scroll_ == ScrollControl::kRadios) {
        const char* const names[4] = {"text_roll_speed_no", "text_roll_speed_low", "text_roll_speed_mid",
                                      "text_roll_speed_fast"};
        // The group, owned by the section, makes the four radios mutually exclusive.
        auto* group = new QButtonGroup(this);
        for (int i = 0; i < 4; ++i) {
            speed_radios_[i] = new QRadioButton(speedTexts[i], parent);
            speed_radios_[i]->setObjectName(QLatin1String(names[i]));
            group->addButton(speed_radios_[i]);
        }
    } else {
        scroll_speed_combo_ = new QComboBox(parent);
        scroll_speed_combo_->setObjectName(QStringLiteral("scroll_speed_combo"));
        for (const QString& text : speedTexts)
            scroll_speed_combo_->addItem(text);
    }

    connect(alpha_text_slider_, &QSlider::valueChanged, this, &TextLookSection::HandleSliderChanged);
    connect(alpha_text_combo_, &QComboBox::editTextChanged, this, &TextLookSection::HandleOpacityTextChanged);
}

TextLookSection::~TextLookSection() = default;

int TextLookSection::AddRows(QGridLayout* grid, int row)
{
    // Labels are parented to parent_ as well, so the grid's widgets share one owner.
    auto label = [this](const QString& text) { return new QLabel(text, parent_); };

    grid->addWidget(label(QStringLiteral("字体")), row, 0);
    grid->addWidget(font_combo_, row++, 1);

    auto* sizeRow = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{font_size_spin_, bold_check_, italic_check_, vertical_check_})
        sizeRow->addWidget(w);
    sizeRow->addStretch();
    grid->addWidget(label(QStringLiteral("字体大小")), row, 0);
    grid->addLayout(sizeRow, row++, 1);

    grid->addWidget(label(QStringLiteral("颜色")), row, 0);
    // AlignLeft keeps the fixed-size colour swatch at the start of the cell instead of centring
    // it.
    grid->addWidget(color_label_, row++, 1, Qt::AlignLeft);

    auto* alphaRow = new QHBoxLayout;
    alphaRow->addWidget(alpha_text_slider_);
    alphaRow->addWidget(alpha_text_combo_);
    alphaRow->addWidget(label(QStringLiteral("%")));
    grid->addWidget(label(QStringLiteral("透明度")), row, 0);
    grid->addLayout(alphaRow, row++, 1);

    auto* speedRow = new QHBoxLayout;
    if (scroll_ == ScrollControl::kRadios) {
        for (QRadioButton* radio : speed_radios_)
            speedRow->addWidget(radio);
    } else {
        speedRow->addWidget(scroll_speed_combo_);
    }
    speedRow->addStretch();
    grid->addWidget(label(QStringLiteral("滚动速度")), row, 0);
    grid->addLayout(speedRow, row++, 1);
    // Returns the next free row so the caller can append its own rows; for example, row 2 in gives
    // 7 out after the five rows.
    return row;
}

void TextLookSection::SetLook(const TextLook& look)
{
    // Under kKeep, a stored font missing from the list is added, so currentText() returns it
    // unchanged; otherwise the combo may show another font, and Look would save that one.
    if (unlisted_font_ == UnlistedFont::kKeep && !look.font.isEmpty() && font_combo_->findText(look.font) < 0)
        font_combo_->addItem(look.font);
    font_combo_->setCurrentFont(QFont(look.font));
    font_size_spin_->setValue(look.fontSize);
    bold_check_->setChecked(look.bold);
    italic_check_->setChecked(look.italic);
    vertical_check_->setChecked(look.vertical);
    // Alpha is stripped for display only, because the swatch shows an opaque colour.
    color_label_->SetColor(QColor::fromRgb(look.color & 0xFFFFFFu));
    const int opacity = qBound(0, look.textOpacity, 100);
    alpha_text_slider_->setValue(opacity);
    // Called directly because setValue emits nothing when the slider already holds this value, and
    // the combo text must still match.
    HandleSliderChanged(opacity);
    const int speed = SpeedIndex(look.scrollSpeed);
    if (scroll_ == ScrollControl::kRadios)
        speed_radios_[speed]->setChecked(true);
    else
        scroll_speed_combo_->setCurrentIndex(speed);
}

TextLook TextLookSection::Look() const
{
    TextLook look;
    look.fontSize = font_size_spin_->value();
    int speed = 0;
    if (scroll_ == ScrollControl::kRadios) {
        // The last checked radio wins; when none is checked the speed stays index 0.
        for (int i = 0; i < 4; ++i) {
            if (speed_radios_[i]->isChecked())
                speed = i;
        }
    } else {
        // An empty combo reports -1, which clamps to index 0.
        speed = qBound(0, scroll_speed_combo_->currentIndex(), 3);
    }
    look.scrollSpeed = kSpeeds[speed];
    look.textOpacity = alpha_text_slider_->value();
    look.font = font_combo_->currentText();
    look.bold = bold_check_->isChecked();
    look.italic = italic_check_->isChecked();
    look.vertical = vertical_check_->isChecked();
    // QColor::rgb() carries alpha FF, so the default 0xDEDE00 comes back as 0xFFDEDE00 and no
    // longer compares equal to the value that was loaded.
    look.color = color_label_->getColor().rgb();
    return look;
}

void TextLookSection::HandleSliderChanged(int value)
{
    const QString text = QString::number(value);
    // Skipping equal text avoids rewriting what the user typed, and the blocker keeps the combo
    // from calling back into HandleOpacityTextChanged.
    if (alpha_text_combo_->currentText() == text)
        return;
    const QSignalBlocker block(alpha_text_combo_);
    alpha_text_combo_->setEditText(text);
}

void TextLookSection::HandleOpacityTextChanged(const QString& text)
{
    bool number = false;
    // Text that is empty, not a number or outside 0..100, such as "150", is ignored, so the slider
    // keeps its last value.
    const int value = text.trimmed().toInt(&number);
    if (!number || value < 0 || value > 100 || alpha_text_slider_->value() == value)
        return;
    // Blocking stops valueChanged from reaching HandleSliderChanged, which would reformat the text
    // being edited; for example, " 5" would become "5".
    const QSignalBlocker block(alpha_text_slider_);
    alpha_text_slider_->setValue(value);
}
