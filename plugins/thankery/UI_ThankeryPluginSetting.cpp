#include "UI_ThankeryPluginSetting.h"

#include "ColorLabel.h"
#include "MyFontComboBox.h"
#include "OBSApi.h"
#include "TextMeasure.h"
#include "ThankeryKeys.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace ThankeryKeys;

namespace {

constexpr int kShortMs = 5000;
constexpr int kMidMs = 10000;
constexpr int kLongMs = 15000;
constexpr int kSpeedLow = 10;
constexpr int kSpeedMid = 20;
constexpr int kSpeedFast = 30;

XElement* DataOf(XElement* element)
{
    XElement* data = element->GetElement(L"data");
    return data ? data : element->CreateElement(L"data");
}

QRadioButton* Radio(const char* name, const QString& text, QButtonGroup* group, QWidget* parent)
{
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(QLatin1String(name));
    group->addButton(radio);
    return radio;
}

QCheckBox* Check(const char* name, const QString& text, QWidget* parent)
{
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(QLatin1String(name));
    return check;
}

QLabel* Label(const QString& text)
{
    return new QLabel(text);
}

} // namespace

UI_ThankeryPluginSetting::UI_ThankeryPluginSetting(XElement* element, QWidget* parent)
    : QFramelessDialog(parent)
    , element_(element)
{
    setObjectName(QStringLiteral("win_gift_answer"));
    setWindowTitle(QStringLiteral("插件 - 礼物答谢"));
    BuildLayout();
    Load();
}

UI_ThankeryPluginSetting::~UI_ThankeryPluginSetting() = default;

QString UI_ThankeryPluginSetting::TemplateRichText()
{
    const QString grey = QStringLiteral("<span style=\"color:#9a9bac;\">%1</span>");
    return grey.arg(QStringLiteral("谢谢")) + QString::fromWCharArray(kNickname) + grey.arg(QStringLiteral("送的"))
        + QString::fromWCharArray(kCount) + grey.arg(QStringLiteral("个")) + QString::fromWCharArray(kGiftName);
}

void UI_ThankeryPluginSetting::BuildLayout()
{
    setFixedSize(514, 521);
    auto* background = new QWidget(this);
    background->setObjectName(QStringLiteral("background_widget"));
    background->setGeometry(0, 0, 514, 521);
    auto* outer = new QVBoxLayout(background);

    auto* titleBar = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("插件 - 礼物答谢"), background);
    caption->setObjectName(QStringLiteral("title_label"));
    close_btn_ = new QPushButton(background);
    close_btn_->setObjectName(QStringLiteral("close_btn"));
    close_btn_->setFixedSize(24, 24);
    titleBar->addWidget(caption);
    titleBar->addStretch();
    titleBar->addWidget(close_btn_);
    outer->addLayout(titleBar);

    auto* grid = new QGridLayout;
    int row = 0;
    textEdit_ = new QTextEdit(background);
    textEdit_->setObjectName(QStringLiteral("textEdit"));
    textEdit_->setPlaceholderText(QStringLiteral("格式：谢谢#用户昵称#送的#数量#个#礼物名称#"));
    textEdit_->setFixedHeight(60);
    grid->addWidget(Label(QStringLiteral("样式")), row, 0, Qt::AlignTop);
    grid->addWidget(textEdit_, row++, 1);

    auto* countRow = new QHBoxLayout;
    max_count_spin_ = new QSpinBox(background);
    max_count_spin_->setObjectName(QStringLiteral("max_count_spin"));
    max_count_spin_->setRange(1, 10);
    countRow->addWidget(max_count_spin_);
    countRow->addWidget(Label(QStringLiteral("条")));
    countRow->addStretch();
    grid->addWidget(Label(QStringLiteral("最多同时显示")), row, 0);
    grid->addLayout(countRow, row++, 1);

    auto* timeGroup = new QButtonGroup(this);
    auto* timeRow = new QHBoxLayout;
    show_time_short_ = Radio("show_time_short", QStringLiteral("短"), timeGroup, background);
    show_time_mid_ = Radio("show_time_mid", QStringLiteral("中"), timeGroup, background);
    show_time_long_ = Radio("show_time_long", QStringLiteral("长"), timeGroup, background);
    for (QRadioButton* r : {show_time_short_, show_time_mid_, show_time_long_})
        timeRow->addWidget(r);
    timeRow->addStretch();
    grid->addWidget(Label(QStringLiteral("答谢时长")), row, 0);
    grid->addLayout(timeRow, row++, 1);

    font_combo_ = new MyFontComboBox(background);
    font_combo_->setObjectName(QStringLiteral("font_combo"));
    grid->addWidget(Label(QStringLiteral("字体")), row, 0);
    grid->addWidget(font_combo_, row++, 1);

    auto* sizeRow = new QHBoxLayout;
    font_size_spin_ = new QSpinBox(background);
    font_size_spin_->setObjectName(QStringLiteral("font_size_spin"));
    font_size_spin_->setRange(12, 72);
    bold_check_ = Check("bold_check", QStringLiteral("粗体"), background);
    italic_check_ = Check("italic_check", QStringLiteral("斜体"), background);
    vertical_check_ = Check("vertical_check", QStringLiteral("垂直显示"), background);
    sizeRow->addWidget(font_size_spin_);
    sizeRow->addWidget(bold_check_);
    sizeRow->addWidget(italic_check_);
    sizeRow->addWidget(vertical_check_);
    sizeRow->addStretch();
    grid->addWidget(Label(QStringLiteral("字体大小")), row, 0);
    grid->addLayout(sizeRow, row++, 1);

    color_label_ = new ColorLabel(background);
    color_label_->setObjectName(QStringLiteral("color_label"));
    color_label_->setFixedSize(40, 20);
    grid->addWidget(Label(QStringLiteral("颜色")), row, 0);
    grid->addWidget(color_label_, row++, 1, Qt::AlignLeft);

    auto* alphaRow = new QHBoxLayout;
    alpha_text_slider_ = new QSlider(Qt::Horizontal, background);
    alpha_text_slider_->setObjectName(QStringLiteral("alpha_text_slider"));
    alpha_text_slider_->setRange(0, 100);
    alpha_text_combo_ = new QComboBox(background);
    alpha_text_combo_->setObjectName(QStringLiteral("alpha_text_combo"));
    alpha_text_combo_->setEditable(true);
    alpha_text_combo_->addItems({QStringLiteral("100"), QStringLiteral("80"), QStringLiteral("60"),
        QStringLiteral("40"), QStringLiteral("20")});
    alpha_text_combo_->setMaxVisibleItems(3);
    alphaRow->addWidget(alpha_text_slider_);
    alphaRow->addWidget(alpha_text_combo_);
    alphaRow->addWidget(Label(QStringLiteral("%")));
    grid->addWidget(Label(QStringLiteral("透明度")), row, 0);
    grid->addLayout(alphaRow, row++, 1);

    auto* speedGroup = new QButtonGroup(this);
    auto* speedRow = new QHBoxLayout;
    text_roll_speed_no_ = Radio("text_roll_speed_no", QStringLiteral("无"), speedGroup, background);
    text_roll_speed_low_ = Radio("text_roll_speed_low", QStringLiteral("慢"), speedGroup, background);
    text_roll_speed_mid_ = Radio("text_roll_speed_mid", QStringLiteral("中"), speedGroup, background);
    text_roll_speed_fast_ = Radio("text_roll_speed_fast", QStringLiteral("快"), speedGroup, background);
    for (QRadioButton* r : {text_roll_speed_no_, text_roll_speed_low_, text_roll_speed_mid_, text_roll_speed_fast_})
        speedRow->addWidget(r);
    speedRow->addStretch();
    grid->addWidget(Label(QStringLiteral("滚动速度")), row, 0);
    grid->addLayout(speedRow, row++, 1);
    outer->addLayout(grid);
    outer->addStretch();

    ok_btn_ = new QPushButton(QStringLiteral("确定"), background);
    ok_btn_->setObjectName(QStringLiteral("ok_btn"));
    ok_btn_->setDefault(true);
    outer->addWidget(ok_btn_, 0, Qt::AlignHCenter);

    connect(ok_btn_, &QPushButton::clicked, this, &UI_ThankeryPluginSetting::HandleOk);
    connect(close_btn_, &QPushButton::clicked, this, [this]() { done(1); });
    // The slider and the combo's text follow each other; a text that is no number leaves the slider.
    connect(alpha_text_slider_, &QSlider::valueChanged, this, [this](int value) {
        if (alpha_text_combo_->currentText() != QString::number(value))
            alpha_text_combo_->setEditText(QString::number(value));
    });
    connect(alpha_text_combo_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok)
            alpha_text_slider_->setValue(value);
    });
    connect(bold_check_, &QCheckBox::stateChanged, this, &UI_ThankeryPluginSetting::UpdateEdit);
    connect(italic_check_, &QCheckBox::stateChanged, this, &UI_ThankeryPluginSetting::UpdateEdit);
    connect(max_count_spin_, QOverload<int>::of(&QSpinBox::valueChanged), this, &UI_ThankeryPluginSetting::UpdateEdit);
    connect(font_combo_, &MyFontComboBox::currentFontChanged, this, &UI_ThankeryPluginSetting::UpdateEdit);
}

void UI_ThankeryPluginSetting::Load()
{
    textEdit_->setHtml(TemplateRichText());
    XElement* data = element_->GetElement(L"data");
    auto intOf = [data](CTSTR key, int def) { return data ? data->GetInt(key, def) : def; };

    max_count_spin_->setValue(intOf(kMaxShowCount, kDefaultMaxShowCount));
    const int showTime = intOf(kShowTime, kDefaultShowTime);
    (showTime <= kShortMs ? show_time_short_ : showTime <= kMidMs ? show_time_mid_ : show_time_long_)->setChecked(true);

    QFont font(data ? data->GetQString(kFont, QString::fromWCharArray(kDefaultFont)) : QString::fromWCharArray(kDefaultFont));
    font_combo_->setCurrentFont(font);
    font_size_spin_->setValue(intOf(kFontSize, kDefaultFontSize));
    bold_check_->setChecked(intOf(kBold, 0) != 0);
    italic_check_->setChecked(intOf(kItalic, 0) != 0);
    vertical_check_->setChecked(intOf(kVertical, 0) != 0);
    const DWORD colour = data ? data->GetHex(kColor, kDefaultColor) : kDefaultColor;
    color_label_->SetColor(QColor::fromRgb(QRgb(colour) & 0xFFFFFFu));

    const int opacity = qBound(0, intOf(kTextOpacity, kDefaultTextOpacity), 100);
    alpha_text_slider_->setValue(opacity);
    alpha_text_combo_->setEditText(QString::number(opacity));

    const int speed = intOf(kScrollSpeed, kDefaultScrollSpeed);
    (speed <= 0 ? text_roll_speed_no_
        : speed <= kSpeedLow ? text_roll_speed_low_
        : speed <= kSpeedMid ? text_roll_speed_mid_
        : text_roll_speed_fast_)->setChecked(true);
}

void UI_ThankeryPluginSetting::UpdateEdit()
{
}

void UI_ThankeryPluginSetting::HandleOk()
{
    Save();
    done(0);
}

void UI_ThankeryPluginSetting::Save()
{
    XElement* data = DataOf(element_);
    const int lines = max_count_spin_->value();
    const int showTime = show_time_short_->isChecked() ? kShortMs : show_time_mid_->isChecked() ? kMidMs : kLongMs;
    const int speed = text_roll_speed_low_->isChecked() ? kSpeedLow
        : text_roll_speed_mid_->isChecked()              ? kSpeedMid
        : text_roll_speed_fast_->isChecked()             ? kSpeedFast
                                                         : 0;
    const QString family = font_combo_->currentFont().family();
    data->SetInt(kMaxShowCount, lines);
    data->SetInt(kShowTime, showTime);
    data->SetInt(kFontSize, font_size_spin_->value());
    data->SetInt(kScrollSpeed, speed);
    data->SetInt(kTextOpacity, alpha_text_slider_->value());
    data->SetQString(kFont, family);
    data->SetInt(kBold, bold_check_->isChecked() ? 1 : 0);
    data->SetInt(kItalic, italic_check_->isChecked() ? 1 : 0);
    data->SetInt(kVertical, vertical_check_->isChecked() ? 1 : 0);
    data->SetHex(kColor, DWORD(color_label_->getColor().rgb()));
    data->SetQString(kCurrStyle, textEdit_->toPlainText());

    TextMeasureFont font;
    font.family = family;
    font.pixelSize = font_size_spin_->value();
    font.bold = bold_check_->isChecked();
    font.italic = italic_check_->isChecked();
    font.vertical = vertical_check_->isChecked();
    const QSizeF size = MeasureTextSize(textEdit_->toPlainText(), font, lines);
    data->SetFloat(kBaseSizeCX, float(size.width()));
    data->SetFloat(kBaseSizeCY, float(size.height()));
    element_->SetFloat(kCX, float(size.width()));
    element_->SetFloat(kCY, float(size.height()));
}
