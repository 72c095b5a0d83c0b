/*
 * Builds the gift-thanks settings dialog: a template editor, a line-count spin box, three
 * show-time radios and the shared text look section. Load fills these at construction from the
 * source's data, which may not exist yet because the dialog creates it only on save. Confirm
 * writes the counts, the look and the typed template into data. It then measures the typed text
 * with the look's font to store the base size in data and cx and cy on the element itself.
 */
#include "UI_ThankeryPluginSetting.h"

#include "MyFontComboBox.h"
#include "OBSApi.h"
#include "TextLookSection.h"
#include "TextMeasure.h"
#include "ThankeryKeys.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace ThankeryKeys;

namespace {

// The three show times the radios stand for; Load rounds any stored time up to one of them.
constexpr int kShortMs = 5000;
constexpr int kMidMs = 10000;
constexpr int kLongMs = 15000;

// Adding the radio to the group makes it exclusive with the group's other radios.
QRadioButton* Radio(const char* name, const QString& text, QButtonGroup* group, QWidget* parent)
{
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(QLatin1String(name));
    group->addButton(radio);
    return radio;
}

// Created without a parent; the widget is reparented once the grid holding it is installed in the
// body.
QLabel* Label(const QString& text)
{
    return new QLabel(text);
}

} // namespace

UI_ThankeryPluginSetting::UI_ThankeryPluginSetting(XElement* element, QWidget* parent)
    : PluginSettingDialog(element, QStringLiteral("插件 - 礼物答谢"), QSize(514, 521), DataElement::kOnSave, parent)
{
    setObjectName(QStringLiteral("win_gift_answer"));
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
    QWidget* body = BodyWidget();
    auto* grid = new QGridLayout;
    int row = 0;
    textEdit_ = new QTextEdit(body);
    textEdit_->setObjectName(QStringLiteral("textEdit"));
    // Shown only when the editor is empty; Load always fills it, so it appears only after the user
    // clears the text.
    textEdit_->setPlaceholderText(QStringLiteral("格式：谢谢#用户昵称#送的#数量#个#礼物名称#"));
    textEdit_->setFixedHeight(60);
    grid->addWidget(Label(QStringLiteral("样式")), row, 0, Qt::AlignTop);
    grid->addWidget(textEdit_, row++, 1);

    auto* countRow = new QHBoxLayout;
    max_count_spin_ = new QSpinBox(body);
    max_count_spin_->setObjectName(QStringLiteral("max_count_spin"));
    // A stored count outside 1..10 is clamped by the spin box when loaded.
    max_count_spin_->setRange(1, 10);
    countRow->addWidget(max_count_spin_);
    countRow->addWidget(Label(QStringLiteral("条")));
    countRow->addStretch();
    grid->addWidget(Label(QStringLiteral("最多同时显示")), row, 0);
    grid->addLayout(countRow, row++, 1);

    auto* timeGroup = new QButtonGroup(this);
    auto* timeRow = new QHBoxLayout;
    show_time_short_ = Radio("show_time_short", QStringLiteral("短"), timeGroup, body);
    show_time_mid_ = Radio("show_time_mid", QStringLiteral("中"), timeGroup, body);
    show_time_long_ = Radio("show_time_long", QStringLiteral("长"), timeGroup, body);
    for (QRadioButton* r : {show_time_short_, show_time_mid_, show_time_long_})
        timeRow->addWidget(r);
    timeRow->addStretch();
    grid->addWidget(Label(QStringLiteral("答谢时长")), row, 0);
    grid->addLayout(timeRow, row++, 1);

    TextLookSection::Options options;
    options.scroll = TextLookSection::ScrollControl::kRadios;
    // Saved scenes and the overlay's measured size have always carried the face the chooser shows.
    options.unlistedFont = TextLookSection::UnlistedFont::kGiveWay;
    options.opacityItems = QStringList{QStringLiteral("100"), QStringLiteral("80"), QStringLiteral("60"),
                                       QStringLiteral("40"), QStringLiteral("20")};
    look_ = new TextLookSection(body, options);
    // The look rows continue below the show-time row in the same grid.
    look_->AddRows(grid, row);
    Body()->addLayout(grid);
    Body()->addStretch();
    // Made the default button, so Enter confirms.
    AddOkButton(QStringLiteral("确定"))->setDefault(true);

    connect(look_->BoldCheck(), &QCheckBox::stateChanged, this, &UI_ThankeryPluginSetting::UpdateEdit);
    connect(look_->ItalicCheck(), &QCheckBox::stateChanged, this, &UI_ThankeryPluginSetting::UpdateEdit);
    connect(max_count_spin_, QOverload<int>::of(&QSpinBox::valueChanged), this, &UI_ThankeryPluginSetting::UpdateEdit);
    connect(look_->FontCombo(), &MyFontComboBox::currentFontChanged, this, &UI_ThankeryPluginSetting::UpdateEdit);
}

void UI_ThankeryPluginSetting::Load()
{
    // The editor always starts with the built-in template, not the text saved under kCurrStyle.
    textEdit_->setHtml(TemplateRichText());
    const XElement* data = Data();
    // Data() may be null before the first save, so each read falls back to its default.
    max_count_spin_->setValue(data ? data->GetInt(kMaxShowCount, kDefaultMaxShowCount) : kDefaultMaxShowCount);
    const int showTime = data ? data->GetInt(kShowTime, kDefaultShowTime) : kDefaultShowTime;
    (showTime <= kShortMs ? show_time_short_ : showTime <= kMidMs ? show_time_mid_ : show_time_long_)->setChecked(true);
    look_->SetLook(TextLook::Read(data, kPrefix));
}

void UI_ThankeryPluginSetting::UpdateEdit()
{
}

bool UI_ThankeryPluginSetting::Confirm()
{
    // Creates the data element now if it is missing.
    XElement* data = EnsureData();
    const int lines = max_count_spin_->value();
    // If no radio is checked, the long time is saved.
    const int showTime = show_time_short_->isChecked() ? kShortMs : show_time_mid_->isChecked() ? kMidMs : kLongMs;
    const TextLook look = look_->Look();
    data->SetInt(kMaxShowCount, lines);
    data->SetInt(kShowTime, showTime);
    look.Write(data, kPrefix);
    // Stored only; the source fills its own built-in template.
    data->SetQString(kCurrStyle, textEdit_->toPlainText());

    // The typed text is measured over the chosen number of lines; the same size becomes the base
    // size in data, which the source's GetSize reads, and cx and cy on the element.
    const QSizeF size = MeasureTextSize(textEdit_->toPlainText(), look.MeasureFont(), lines);
    data->SetFloat(kBaseSizeCX, float(size.width()));
    data->SetFloat(kBaseSizeCY, float(size.height()));
    Element()->SetFloat(kCX, float(size.width()));
    Element()->SetFloat(kCY, float(size.height()));
    return true;
}
