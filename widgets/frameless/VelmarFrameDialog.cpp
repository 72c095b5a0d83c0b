#include "VelmarFrameDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

/// The frame's look: every colour the frame paints is set here.
const char kFrameStyle[] = R"(
#background_widget { background: #FFFFFF; border: 1px solid #C8CED6; }
#title_bar { background: #2F3A48; }
#title_label { color: #FFFFFF; font-size: 14px; }
#close_btn { border: none; background: transparent; color: #FFFFFF; font-size: 16px; min-height: 0px; }
)";

} // namespace

VelmarFrameDialog::VelmarFrameDialog(const QString& title, const QSize& size, QWidget* parent,
                                     const QString& styleSheet)
    : QFramelessDialog(parent)
{
    setWindowTitle(title);
    setFixedSize(size);
    setStyleSheet(QString::fromLatin1(kFrameStyle) + styleSheet);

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
    caption_ = new QLabel(title, titleBar);
    caption_->setObjectName(QStringLiteral("title_label"));
    close_btn_ = new QPushButton(QStringLiteral("✕"), titleBar);
    close_btn_->setObjectName(QStringLiteral("close_btn"));
    close_btn_->setFixedSize(28, 28);
    close_btn_->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(caption_);
    titleRow->addStretch();
    titleRow->addWidget(close_btn_);

    body_ = new QWidget(background_);
    body_->setObjectName(QStringLiteral("body_widget"));
    body_->setGeometry(0, kTitleBarHeight, size.width(), size.height() - kTitleBarHeight);
    body_layout_ = new QVBoxLayout(body_);

    // Through the virtual: a dialog that must say it was closed does so in its reject().
    connect(close_btn_, &QPushButton::clicked, this, [this]() { reject(); });
}

VelmarFrameDialog::~VelmarFrameDialog() = default;
