#include "VelmarFrameDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

/// The frame's look: every colour the frame paints is set here, and so is every colour the
/// controls of a dialog draw on the white body, the fields' frames and the arrows of spin and combo
/// boxes included (a host's arrows are drawn for its own field colour: OBS Studio's dark themes
/// draw white arrows, invisible on a white field). A host application may have set a style sheet of
/// its own (OBS Studio's themes paint every QWidget in their window colour and write in their text
/// colour); the rules of a widget's own sheet win over the application's whatever their
/// specificity, so the type rules below are enough to take the body back. They come before the
/// dialog's own rules, which override them by order or specificity.
const char kFrameStyle[] = R"(
.QWidget, QStackedWidget, QScrollArea, QGroupBox { background-color: transparent; }
QLabel, QCheckBox, QRadioButton, QGroupBox { background-color: transparent; color: #333333; }
QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled { color: #8A94A3; }
QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; }
QCheckBox::indicator:unchecked { image: url(:/res/check_uncheck.png); }
QCheckBox::indicator:unchecked:hover { image: url(:/res/check_uncheck_hover.png); }
QCheckBox::indicator:checked { image: url(:/res/check_check.png); }
QRadioButton::indicator:unchecked { image: url(:/res/radio_uncheck.png); }
QRadioButton::indicator:unchecked:hover { image: url(:/res/radio_uncheck_hover.png); }
QRadioButton::indicator:checked { image: url(:/res/radio_check.png); }
QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox, QAbstractItemView {
  background-color: #FFFFFF; color: #333333;
  selection-background-color: #3C96FF; selection-color: #FFFFFF;
}
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {
  background-color: #F2F4F7; color: #8A94A3;
}
QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox { border: 1px solid #8A94A3; border-radius: 3px; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus { border-color: #3C96FF; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {
  border-color: #C8CED6;
}
QAbstractSpinBox { padding: 1px 2px; margin: 0px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {
  subcontrol-origin: border; width: 16px; border: none; border-left: 1px solid #C8CED6;
  background-color: #F2F4F7; margin: 0px; right: 0px;
}
QAbstractSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 3px; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 3px; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background-color: #E6EEF9; }
QAbstractSpinBox::up-button:pressed, QAbstractSpinBox::down-button:pressed { background-color: #D5E2F5; }
QAbstractSpinBox::up-arrow, QAbstractSpinBox::down-arrow, QComboBox::down-arrow {
  width: 10px; height: 6px; margin: 0px; padding: 0px;
}
QAbstractSpinBox::up-arrow { image: url(:/res/arrow_up_dark.png); }
QAbstractSpinBox::down-arrow { image: url(:/res/arrow_down_dark.png); }
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off { image: url(:/res/arrow_up_dark_disabled.png); }
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { image: url(:/res/arrow_down_dark_disabled.png); }
QComboBox { padding: 2px 6px; }
QComboBox::drop-down {
  subcontrol-origin: padding; subcontrol-position: top right; width: 20px;
  border: none; border-left: 1px solid #C8CED6; background-color: transparent;
}
QComboBox::down-arrow { image: url(:/res/arrow_down_dark.png); }
QComboBox::down-arrow:disabled { image: url(:/res/arrow_down_dark_disabled.png); }
QPushButton {
  background-color: #F2F4F7; color: #333333;
  border: 1px solid #C8CED6; border-radius: 3px; padding: 4px 14px; min-height: 20px;
}
QPushButton:hover { background-color: #E6EEF9; }
QPushButton:pressed { background-color: #D5E2F5; }
QPushButton:disabled { background-color: #F2F4F7; color: #A0A7B1; }
QTabWidget::pane { background-color: #FFFFFF; border: 1px solid #C8CED6; top: -1px; }
QTabBar::tab {
  background-color: #F2F4F7; color: #333333; border: 1px solid #C8CED6; padding: 6px 12px; margin-right: 2px;
}
QTabBar::tab:selected { background-color: #FFFFFF; border-bottom-color: #FFFFFF; }
QTabBar::tab:hover { background-color: #E6EEF9; }
QHeaderView::section {
  background-color: #F2F4F7; color: #333333; padding: 4px;
  border: none; border-right: 1px solid #C8CED6; border-bottom: 1px solid #C8CED6;
}
QMenu { background-color: #FFFFFF; color: #333333; border: 1px solid #C8CED6; }
QMenu::item:selected { background-color: #3C96FF; color: #FFFFFF; }
#background_widget { background: #FFFFFF; border: 1px solid #C8CED6; }
#title_bar { background: #2F3A48; }
#title_label { color: #FFFFFF; font-size: 14px; }
#close_btn { border: none; background: transparent; color: #FFFFFF; font-size: 16px; min-height: 0px; padding: 0px; }
#close_btn:hover { background: #46536A; }
)";

/// The same look as a palette, for what the style draws from it rather than from the sheet (check
/// marks, radio dots, spin and combo arrows, slider grooves) and for hosts that set only a palette
/// (a dark Fusion palette would otherwise give white text on the white body).
QPalette FramePalette()
{
    QPalette p;
    const QColor text(0x33, 0x33, 0x33);
    const QColor muted(0x8A, 0x94, 0xA3);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
        p.setColor(group, QPalette::WindowText, disabled ? muted : text);
        p.setColor(group, QPalette::Base, disabled ? QColor(0xF2, 0xF4, 0xF7) : QColor(0xFF, 0xFF, 0xFF));
        p.setColor(group, QPalette::AlternateBase, QColor(0xF5, 0xF7, 0xFA));
        p.setColor(group, QPalette::Text, disabled ? muted : text);
        p.setColor(group, QPalette::PlaceholderText, QColor(0x9A, 0xA3, 0xB0));
        p.setColor(group, QPalette::Button, QColor(0xF2, 0xF4, 0xF7));
        p.setColor(group, QPalette::ButtonText, disabled ? muted : text);
        p.setColor(group, QPalette::BrightText, QColor(0xFF, 0xFF, 0xFF));
        p.setColor(group, QPalette::Light, QColor(0xFF, 0xFF, 0xFF));
        p.setColor(group, QPalette::Midlight, QColor(0xE6, 0xE9, 0xEE));
        p.setColor(group, QPalette::Mid, QColor(0xC8, 0xCE, 0xD6));
        p.setColor(group, QPalette::Dark, QColor(0x8A, 0x94, 0xA3));
        p.setColor(group, QPalette::Shadow, QColor(0x55, 0x5E, 0x6B));
        p.setColor(group, QPalette::Highlight, disabled ? QColor(0xC8, 0xCE, 0xD6) : QColor(0x3C, 0x96, 0xFF));
        p.setColor(group, QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
        p.setColor(group, QPalette::Link, QColor(0x3C, 0x96, 0xFF));
        p.setColor(group, QPalette::LinkVisited, QColor(0x3C, 0x96, 0xFF));
        p.setColor(group, QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xFF));
        p.setColor(group, QPalette::ToolTipText, text);
    }
    return p;
}

} // namespace

VelmarFrameDialog::VelmarFrameDialog(const QString& title, const QSize& size, QWidget* parent,
                                     const QString& styleSheet)
    : QFramelessDialog(parent)
{
    setWindowTitle(title);
    setFixedSize(size);
    setPalette(FramePalette());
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
