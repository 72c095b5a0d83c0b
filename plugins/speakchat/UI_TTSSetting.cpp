#include "UI_TTSSetting.h"

#include "IFlytekThread.h"
#include "OBSApi.h"
#include "SpeakchatKeys.h"
#include "VoiceHandle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

const char UI_TTSSetting::kTestSentence[] = "试听Velmar主播工具语音弹幕效果，这样的语速可以么";

UI_TTSSetting::UI_TTSSetting(XElement* element, QWidget* parent)
    : QFramelessDialog(parent)
    , element_(element)
    , data_(nullptr)
{
    using namespace SpeakchatKeys;
    setObjectName(QStringLiteral("win_tts_setting"));
    setWindowTitle(QStringLiteral("插件 - 语音弹幕"));
    data_ = element_->GetElement(L"data");
    if (!data_)
        data_ = element_->CreateElement(L"data");
    BuildLayout();

    sounder_combo_->setCurrentIndex(data_->GetInt(kSounder, kDefaultSounder));
    const int speed = data_->GetInt(kSpeed, kDefaultSpeed);
    speed_slider_->setValue(speed);
    speed_num_combo_->setEditText(QString::number(speed_slider_->value()));
    read_sender_check_->setChecked(data_->GetInt(kReadSender, kDefaultReadSender) != 0);
    read_manager_msg_check_->setChecked(data_->GetInt(kReadManager, kDefaultReadManager) != 0);
}

UI_TTSSetting::~UI_TTSSetting() = default;

void UI_TTSSetting::BuildLayout()
{
    setFixedSize(514, 360);
    auto* background = new QWidget(this);
    background->setObjectName(QStringLiteral("background_widget"));
    background->setGeometry(0, 0, 514, 360);
    auto* outer = new QVBoxLayout(background);

    auto* titleBar = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("插件 - 语音弹幕"), background);
    caption->setObjectName(QStringLiteral("title_label"));
    close_btn_ = new QPushButton(background);
    close_btn_->setObjectName(QStringLiteral("close_btn"));
    close_btn_->setFixedSize(24, 24);
    titleBar->addWidget(caption);
    titleBar->addStretch();
    titleBar->addWidget(close_btn_);
    outer->addLayout(titleBar);

    auto* grid = new QGridLayout;
    sounder_combo_ = new QComboBox(background);
    sounder_combo_->setObjectName(QStringLiteral("sounder_combo"));
    sounder_combo_->addItems(IFlytekThread::Descriptions());
    sounder_combo_->setMaxVisibleItems(5);
    grid->addWidget(new QLabel(QStringLiteral("发音人"), background), 0, 0);
    grid->addWidget(sounder_combo_, 0, 1, 1, 3);

    speed_slider_ = new QSlider(Qt::Horizontal, background);
    speed_slider_->setObjectName(QStringLiteral("speed_slider"));
    speed_slider_->setRange(0, 100);
    speed_slider_->setValue(60);
    speed_num_combo_ = new QComboBox(background);
    speed_num_combo_->setObjectName(QStringLiteral("speed_num_combo"));
    speed_num_combo_->setEditable(true);
    speed_num_combo_->addItems({QStringLiteral("100"), QStringLiteral("80"), QStringLiteral("60"), QStringLiteral("40"),
                                QStringLiteral("20")});
    speed_num_combo_->setMaxVisibleItems(3);
    speed_num_combo_->setEditText(QStringLiteral("60"));
    grid->addWidget(new QLabel(QStringLiteral("语速"), background), 1, 0);
    grid->addWidget(speed_slider_, 1, 1);
    grid->addWidget(speed_num_combo_, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("%"), background), 1, 3);
    outer->addLayout(grid);

    read_manager_msg_check_ = new QCheckBox(QStringLiteral("读房管的弹幕"), background);
    read_manager_msg_check_->setObjectName(QStringLiteral("read_manager_msg_check"));
    read_sender_check_ = new QCheckBox(QStringLiteral("读发言人的昵称"), background);
    read_sender_check_->setObjectName(QStringLiteral("read_sender_check"));
    outer->addWidget(read_manager_msg_check_);
    outer->addWidget(read_sender_check_);
    outer->addStretch();

    auto* buttons = new QHBoxLayout;
    test_btn_ = new QPushButton(QStringLiteral("试听"), background);
    test_btn_->setObjectName(QStringLiteral("test_btn"));
    ok_btn_ = new QPushButton(QStringLiteral("确认"), background);
    ok_btn_->setObjectName(QStringLiteral("ok_btn"));
    buttons->addStretch();
    buttons->addWidget(test_btn_);
    buttons->addWidget(ok_btn_);
    buttons->addStretch();
    outer->addLayout(buttons);

    connect(speed_slider_, &QSlider::valueChanged, this, &UI_TTSSetting::HandleSliderMoved);
    connect(speed_num_combo_, &QComboBox::editTextChanged, this, &UI_TTSSetting::HandleSpeedTextEdited);
    connect(test_btn_, &QPushButton::clicked, this, &UI_TTSSetting::HandleTest);
    connect(ok_btn_, &QPushButton::clicked, this, &UI_TTSSetting::HandleOk);
    connect(close_btn_, &QPushButton::clicked, this, [this]() { done(1); });
}

void UI_TTSSetting::HandleSliderMoved(int value)
{
    const QString text = QString::number(value);
    if (speed_num_combo_->currentText() != text)
        speed_num_combo_->setEditText(text);
}

void UI_TTSSetting::HandleSpeedTextEdited(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok)
        speed_slider_->setValue(value); // the slider keeps it within 0..100
}

void UI_TTSSetting::HandleTest()
{
    VoiceHandle::Instance(true)->Enqueue(QString::fromUtf8(kTestSentence), sounder_combo_->currentIndex(),
                                         speed_slider_->value(), SpeechKind::Trial);
}

void UI_TTSSetting::HandleOk()
{
    using namespace SpeakchatKeys;
    data_->SetInt(kSounder, sounder_combo_->currentIndex());
    data_->SetInt(kSpeed, speed_slider_->value());
    data_->SetInt(kReadSender, read_sender_check_->isChecked() ? 1 : 0);
    data_->SetInt(kReadManager, read_manager_msg_check_->isChecked() ? 1 : 0);
    done(0);
}
