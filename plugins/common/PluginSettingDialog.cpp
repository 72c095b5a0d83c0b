#include "PluginSettingDialog.h"

#include "OBSApi.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

/// Height of the title bar, in pixels; the body fills the rest of the window.
constexpr int kTitleBarHeight = 40;

/// The frame's look. QFramelessDialog paints nothing itself (the window is translucent): without a
/// painted "background_widget" the controls would float over whatever lies behind the dialog.
const char kFrameStyle[] = R"(
#background_widget { background: #FFFFFF; border: 1px solid #C8CED6; }
#title_bar { background: #2F3A48; }
#title_label { color: #FFFFFF; font-size: 14px; }
#close_btn { border: none; background: transparent; color: #FFFFFF; font-size: 16px; min-height: 0px; }
)";

} // namespace

PluginSettingDialog::PluginSettingDialog(XElement* element, const QString& title, const QSize& size, DataElement data,
                                         QWidget* parent, const QString& styleSheet)
    : QFramelessDialog(parent)
    , element_(element)
{
    setWindowTitle(title);
    setFixedSize(size);
    setStyleSheet(QString::fromLatin1(kFrameStyle) + styleSheet);
    data_ = element_ ? element_->GetElement(L"data") : nullptr;
    if (!data_ && data == DataElement::kOnOpen)
        data_ = EnsureData();

    background_ = new QWidget(this);
    background_->setObjectName(QStringLiteral("background_widget"));
    background_->setAttribute(Qt::WA_StyledBackground, true);
    background_->setGeometry(0, 0, size.width(), size.height());

    auto* titleBar = new QWidget(background_);
    titleBar->setObjectName(QStringLiteral("title_bar"));
    titleBar->setAttribute(Qt::WA_StyledBackground, true);
    titleBar->setGeometry(0, 0, size.width(), kTitleBarHeight);
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(16, 0, 8, 0);
    auto* caption = new QLabel(title, titleBar);
    caption->setObjectName(QStringLiteral("title_label"));
    close_btn_ = new QPushButton(QStringLiteral("✕"), titleBar);
    close_btn_->setObjectName(QStringLiteral("close_btn"));
    close_btn_->setFixedSize(28, 28);
    close_btn_->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(caption);
    titleRow->addStretch();
    titleRow->addWidget(close_btn_);

    body_ = new QWidget(background_);
    body_->setObjectName(QStringLiteral("body_widget"));
    body_->setGeometry(0, kTitleBarHeight, size.width(), size.height() - kTitleBarHeight);
    body_layout_ = new QVBoxLayout(body_);

    connect(close_btn_, &QPushButton::clicked, this, [this]() { done(1); });
}

PluginSettingDialog::~PluginSettingDialog() = default;

bool PluginSettingDialog::Confirm()
{
    return true;
}

void PluginSettingDialog::HandleOk()
{
    if (Confirm())
        done(0);
}

XElement* PluginSettingDialog::EnsureData()
{
    if (!data_ && element_) {
        data_ = element_->GetElement(L"data");
        if (!data_)
            data_ = element_->CreateElement(L"data");
    }
    return data_;
}

QPushButton* PluginSettingDialog::AddOkButton(const QString& text, const QList<QPushButton*>& before)
{
    auto* ok = new QPushButton(text, body_);
    ok->setObjectName(QStringLiteral("ok_btn"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* button : before)
        row->addWidget(button);
    row->addWidget(ok);
    row->addStretch();
    body_layout_->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &PluginSettingDialog::HandleOk);
    return ok;
}
