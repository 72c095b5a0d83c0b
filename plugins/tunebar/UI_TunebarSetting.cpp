#include "UI_TunebarSetting.h"

#include "ColorLabel.h"
#include "MyFontComboBox.h"
#include "OBSApi.h"
#include "TextMeasure.h"
#include "TunebarKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace TunebarKeys;

namespace {

/// The scroll speeds offered, in pixels per second, in the combo's order.
constexpr int kSpeeds[4] = {0, 10, 20, 30};

int SpeedIndex(int speed)
{
    if (speed <= 0)
        return 0;
    if (speed <= 10)
        return 1;
    if (speed <= 20)
        return 2;
    return 3;
}

} // namespace

UI_TunebarSetting::UI_TunebarSetting(XElement* element, QWidget* parent)
    : QFramelessDialog(parent)
    , element_(element)
    , data_(nullptr)
{
    setObjectName(QStringLiteral("win_music_plugin"));
    setWindowTitle(QStringLiteral("插件 - 歌名显示"));
    data_ = element_->GetElement(L"data");
    if (!data_)
        data_ = element_->CreateElement(L"data");
    BuildLayout();
    Load();
}

UI_TunebarSetting::~UI_TunebarSetting() = default;

QString UI_TunebarSetting::SampleTitle()
{
    return QStringLiteral("《设置长度用的音乐名》- QQ音乐");
}

void UI_TunebarSetting::BuildLayout()
{
    setFixedSize(514, 350);
    auto* background = new QWidget(this);
    background->setObjectName(QStringLiteral("background_widget"));
    background->setGeometry(0, 0, 514, 350);
    auto* outer = new QVBoxLayout(background);

    auto* titleBar = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("插件 - 歌名显示"), background);
    caption->setObjectName(QStringLiteral("title_label"));
    close_btn_ = new QPushButton(background);
    close_btn_->setObjectName(QStringLiteral("close_btn"));
    close_btn_->setFixedSize(24, 24);
    titleBar->addWidget(caption);
    titleBar->addStretch();
    titleBar->addWidget(close_btn_);
    outer->addLayout(titleBar);

    auto* grid = new QGridLayout;
    font_combo_ = new MyFontComboBox(background);
    font_combo_->setObjectName(QStringLiteral("font_combo"));
    grid->addWidget(new QLabel(QStringLiteral("字体"), background), 0, 0);
    grid->addWidget(font_combo_, 0, 1, 1, 3);

    font_size_spin_ = new QSpinBox(background);
    font_size_spin_->setObjectName(QStringLiteral("font_size_spin"));
    font_size_spin_->setRange(kMinFontSize, kMaxFontSize);
    grid->addWidget(new QLabel(QStringLiteral("字体大小"), background), 1, 0);
    grid->addWidget(font_size_spin_, 1, 1);
    bold_check_ = new QCheckBox(QStringLiteral("粗体"), background);
    bold_check_->setObjectName(QStringLiteral("bold_check"));
    italic_check_ = new QCheckBox(QStringLiteral("斜体"), background);
    italic_check_->setObjectName(QStringLiteral("italic_check"));
    grid->addWidget(bold_check_, 1, 2);
    grid->addWidget(italic_check_, 1, 3);

    color_label_ = new ColorLabel(background);
    color_label_->setObjectName(QStringLiteral("color_label"));
    color_label_->setFixedSize(40, 20);
    grid->addWidget(new QLabel(QStringLiteral("颜色"), background), 2, 0);
    grid->addWidget(color_label_, 2, 1);
    vertical_check_ = new QCheckBox(background);
    vertical_check_->setObjectName(QStringLiteral("vertical_check"));
    grid->addWidget(new QLabel(QStringLiteral("垂直显示"), background), 2, 2);
    grid->addWidget(vertical_check_, 2, 3);

    scroll_speed_combo_ = new QComboBox(background);
    scroll_speed_combo_->setObjectName(QStringLiteral("scroll_speed_combo"));
    scroll_speed_combo_->addItems(
        {QStringLiteral("无"), QStringLiteral("慢"), QStringLiteral("中"), QStringLiteral("快")});
    grid->addWidget(new QLabel(QStringLiteral("滚动速度"), background), 3, 0);
    grid->addWidget(scroll_speed_combo_, 3, 1);

    alpha_text_slider_ = new QSlider(Qt::Horizontal, background);
    alpha_text_slider_->setObjectName(QStringLiteral("alpha_text_slider"));
    alpha_text_slider_->setRange(0, 100);
    alpha_text_combo_ = new QComboBox(background);
    alpha_text_combo_->setObjectName(QStringLiteral("alpha_text_combo"));
    alpha_text_combo_->setEditable(true);
    for (int percent = 100; percent >= 0; percent -= 10)
        alpha_text_combo_->addItem(QString::number(percent));
    alpha_text_combo_->setValidator(new QIntValidator(0, 100, alpha_text_combo_));
    grid->addWidget(new QLabel(QStringLiteral("透明度"), background), 4, 0);
    grid->addWidget(alpha_text_slider_, 4, 1, 1, 2);
    grid->addWidget(alpha_text_combo_, 4, 3);
    outer->addLayout(grid);
    outer->addStretch();

    ok_btn_ = new QPushButton(QStringLiteral("确定"), background);
    ok_btn_->setObjectName(QStringLiteral("ok_btn"));
    outer->addWidget(ok_btn_, 0, Qt::AlignHCenter);

    connect(ok_btn_, &QPushButton::clicked, this, &UI_TunebarSetting::HandleOk);
    connect(close_btn_, &QPushButton::clicked, this, [this]() { done(1); });
    connect(alpha_text_slider_, &QSlider::valueChanged, this, &UI_TunebarSetting::HandleSliderChanged);
    connect(alpha_text_combo_, &QComboBox::currentTextChanged, this, &UI_TunebarSetting::HandleOpacityTextChanged);
}

void UI_TunebarSetting::Load()
{
    const QString family = data_->GetQString(kFont, FromWide(kDefaultFont));
    QFont font(family);
    font_combo_->setCurrentFont(font);
    if (font_combo_->findText(family) < 0 && !family.isEmpty()) {
        // A face this machine does not list stays selected rather than being swapped silently.
        font_combo_->addItem(family);
        font_combo_->setCurrentText(family);
    }
    font_size_spin_->setValue(data_->GetInt(kFontSize, kDefaultFontSize));
    bold_check_->setChecked(data_->GetInt(kBold, 0) != 0);
    italic_check_->setChecked(data_->GetInt(kItalic, 0) != 0);
    vertical_check_->setChecked(data_->GetInt(kVertical, 0) != 0);
    scroll_speed_combo_->setCurrentIndex(SpeedIndex(data_->GetInt(kScrollSpeed, kDefaultScrollSpeed)));
    const int opacity = qBound(0, data_->GetInt(kTextOpacity, kDefaultTextOpacity), 100);
    alpha_text_slider_->setValue(opacity);
    HandleSliderChanged(opacity);
    color_label_->SetColor(QColor::fromRgb(QRgb(data_->GetHex(kColor, kDefaultColor))));
}

void UI_TunebarSetting::HandleSliderChanged(int value)
{
    const QString text = QString::number(value);
    if (alpha_text_combo_->currentText() == text)
        return;
    const QSignalBlocker block(alpha_text_combo_);
    alpha_text_combo_->setCurrentText(text);
}

void UI_TunebarSetting::HandleOpacityTextChanged(const QString& text)
{
    bool number = false;
    const int value = text.toInt(&number);
    if (!number || value < 0 || value > 100 || alpha_text_slider_->value() == value)
        return;
    const QSignalBlocker block(alpha_text_slider_);
    alpha_text_slider_->setValue(value);
}

void UI_TunebarSetting::HandleOk()
{
    Save();
    done(0);
}

void UI_TunebarSetting::Save()
{
    const QString family = font_combo_->currentText();
    const int size = font_size_spin_->value();
    const bool bold = bold_check_->isChecked();
    const bool italic = italic_check_->isChecked();
    const bool vertical = vertical_check_->isChecked();
    data_->SetInt(kFontSize, size);
    data_->SetInt(kScrollSpeed, kSpeeds[qBound(0, scroll_speed_combo_->currentIndex(), 3)]);
    data_->SetInt(kTextOpacity, alpha_text_slider_->value());
    data_->SetQString(kFont, family);
    data_->SetInt(kBold, bold ? 1 : 0);
    data_->SetInt(kItalic, italic ? 1 : 0);
    data_->SetInt(kVertical, vertical ? 1 : 0);
    data_->SetHex(kColor, color_label_->getColor().rgb());

    TextMeasureFont font;
    font.family = family;
    font.pixelSize = size;
    font.bold = bold;
    font.italic = italic;
    font.vertical = vertical;
    const QSizeF box = MeasureTextSize(SampleTitle(), font);
    const float cx = float(box.width());
    const float cy = float(box.height());
    data_->SetFloat(kBaseSizeCX, cx);
    data_->SetFloat(kBaseSizeCY, cy);
    element_->SetFloat(kCX, cx);
    element_->SetFloat(kCY, cy);
}
