/*
 * Builds the chat reader's settings dialog, fills it from the source's data when it opens, and
 * writes the voice, speed and two reading flags back on confirm. BuildLayout must run before the
 * constructor reads Data(), because it creates the widgets the stored values go into. The speed
 * slider and the editable speed box feed each other: a slider change rewrites the box text only
 * when it differs, and box text that parses as an integer moves the slider, which clamps it. The
 * test button speaks a fixed sentence through the shared speech queue with the choices currently
 * shown, saved or not.
 */
#include "UI_TTSSetting.h"

#include "IFlytekThread.h"
#include "OBSApi.h"
#include "SpeakchatKeys.h"
#include "VoiceHandle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

// Kept as UTF-8 bytes; HandleTest converts it with QString::fromUtf8 each time it is spoken.
const char UI_TTSSetting::kTestSentence[] = "试听Velmar主播工具语音弹幕效果，这样的语速可以么";

UI_TTSSetting::UI_TTSSetting(XElement* element, QWidget* parent)
    : PluginSettingDialog(element, QStringLiteral("插件 - 语音弹幕"), QSize(514, 360), DataElement::kOnOpen, parent)
{
    using namespace SpeakchatKeys;
    setObjectName(QStringLiteral("win_tts_setting"));
    BuildLayout();

    sounder_combo_->setCurrentIndex(Data()->GetInt(kSounder, kDefaultSounder));
    const int speed = Data()->GetInt(kSpeed, kDefaultSpeed);
    // setValue clamps to 0..100 and, when the value changes, reaches HandleSliderMoved; a stored
    // 150 becomes 100 here.
    speed_slider_->setValue(speed);
    // Written again so the box matches the slider even when setValue emitted nothing, as when the
    // stored speed equals the slider's starting 60.
    speed_num_combo_->setEditText(QString::number(speed_slider_->value()));
    // Any nonzero stored value counts as checked.
    read_sender_check_->setChecked(Data()->GetInt(kReadSender, kDefaultReadSender) != 0);
    read_manager_msg_check_->setChecked(Data()->GetInt(kReadManager, kDefaultReadManager) != 0);
}

UI_TTSSetting::~UI_TTSSetting() = default;

void UI_TTSSetting::BuildLayout()
{
    QWidget* body = BodyWidget();
    auto* grid = new QGridLayout;
    sounder_combo_ = new QComboBox(body);
    sounder_combo_->setObjectName(QStringLiteral("sounder_combo"));
    sounder_combo_->addItems(IFlytekThread::Descriptions());
    sounder_combo_->setMaxVisibleItems(5);
    grid->addWidget(new QLabel(QStringLiteral("发音人"), body), 0, 0);
    grid->addWidget(sounder_combo_, 0, 1, 1, 3);

    speed_slider_ = new QSlider(Qt::Horizontal, body);
    speed_slider_->setObjectName(QStringLiteral("speed_slider"));
    speed_slider_->setRange(0, 100);
    // Starting values only; the constructor replaces them with the stored speed.
    speed_slider_->setValue(60);
    speed_num_combo_ = new QComboBox(body);
    speed_num_combo_->setObjectName(QStringLiteral("speed_num_combo"));
    speed_num_combo_->setEditable(true);
    // Presets only: the box is editable, so any typed text reaches HandleSpeedTextEdited.
    speed_num_combo_->addItems({QStringLiteral("100"), QStringLiteral("80"), QStringLiteral("60"), QStringLiteral("40"),
                                QStringLiteral("20")});
    speed_num_combo_->setMaxVisibleItems(3);
    speed_num_combo_->setEditText(QStringLiteral("60"));
    grid->addWidget(new QLabel(QStringLiteral("语速"), body), 1, 0);
    grid->addWidget(speed_slider_, 1, 1);
    grid->addWidget(speed_num_combo_, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("%"), body), 1, 3);
    Body()->addLayout(grid);

    read_manager_msg_check_ = new QCheckBox(QStringLiteral("读房管的弹幕"), body);
    read_manager_msg_check_->setObjectName(QStringLiteral("read_manager_msg_check"));
    read_sender_check_ = new QCheckBox(QStringLiteral("读发言人的昵称"), body);
    read_sender_check_->setObjectName(QStringLiteral("read_sender_check"));
    Body()->addWidget(read_manager_msg_check_);
    Body()->addWidget(read_sender_check_);
    Body()->addStretch();

    test_btn_ = new QPushButton(QStringLiteral("试听"), body);
    test_btn_->setObjectName(QStringLiteral("test_btn"));
    AddOkButton(QStringLiteral("确认"), {test_btn_});

    connect(speed_slider_, &QSlider::valueChanged, this, &UI_TTSSetting::HandleSliderMoved);
    connect(speed_num_combo_, &QComboBox::editTextChanged, this, &UI_TTSSetting::HandleSpeedTextEdited);
    connect(test_btn_, &QPushButton::clicked, this, &UI_TTSSetting::HandleTest);
}

void UI_TTSSetting::HandleSliderMoved(int value)
{
    const QString text = QString::number(value);
    // Comparing first avoids setting identical text, which would emit editTextChanged and loop
    // back through HandleSpeedTextEdited.
    if (speed_num_combo_->currentText() != text)
        speed_num_combo_->setEditText(text);
}

void UI_TTSSetting::HandleSpeedTextEdited(const QString& text)
{
    bool ok = false;
    // Surrounding spaces are ignored: " 75 " moves the slider to 75, while "7a" fails to parse and
    // leaves the slider where it was.
    const int value = text.trimmed().toInt(&ok);
    if (ok)
        speed_slider_->setValue(value); // the slider keeps it within 0..100
}

void UI_TTSSetting::HandleTest()
{
    // Trial kind; the speed and voice are the unsaved ones on screen, so the user hears a change
    // before confirming.
    VoiceHandle::Instance(true)->Enqueue(QString::fromUtf8(kTestSentence), sounder_combo_->currentIndex(),
                                         speed_slider_->value(), SpeechKind::Trial);
}

bool UI_TTSSetting::Confirm()
{
    using namespace SpeakchatKeys;
    Data()->SetInt(kSounder, sounder_combo_->currentIndex());
    Data()->SetInt(kSpeed, speed_slider_->value());
    Data()->SetInt(kReadSender, read_sender_check_->isChecked() ? 1 : 0);
    Data()->SetInt(kReadManager, read_manager_msg_check_->isChecked() ? 1 : 0);
    // Always true, so confirming never fails.
    return true;
}
