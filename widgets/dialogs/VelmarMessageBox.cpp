/*
 * Builds the toolkit's modal message box: a frameless dialog whose transparent margin surrounds a
 * painted body with a title row and close button, a wrapping text label and an ok and a cancel
 * button. information() and question() each make a box on the stack, hide or show the cancel
 * button, set the button texts and call run(), which fills the labels, sizes the box and blocks in
 * exec(). The three buttons end the dialog through accepted() and rejected(), so exec() returns 0
 * for ok and 1 for cancel or close.
 */
#include "VelmarMessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Transparent margin around the body, where the drop shadow is drawn.
constexpr int kShadowMargin = 12;

// The box's own look, the toolkit's dark one: the window stays transparent and "background_widget"
// is painted. Every colour the box relies on is here rather than in an application style sheet, so
// the box reads the same in a program that set none (the host), under a host's theme (OBS Studio's
// sheet paints every QWidget in its own colours, which the rules of a widget's own sheet override)
// and without a compositor (an unpainted body is black there).
const char kMessageBoxStyle[] = R"(
QDialog#message_box_win { background: transparent; }
#background_widget { background: #2B2D47; border-radius: 5px; }
QLabel { background: transparent; color: #FFFFFF; font-size: 14px; }
QLabel#title_label { font-weight: bold; font-size: 24px; color: #12B7F5; min-height: 31px; }
QPushButton { border: none; color: #FFFFFF; }
QPushButton#close_btn {
  background: none; min-width: 32px; max-width: 32px; min-height: 32px; max-height: 32px;
  image: url(:/res/close_normal.png);
}
QPushButton#close_btn:hover { image: url(:/res/close_hover.png); }
QPushButton#close_btn:pressed { image: url(:/res/close_click.png); }
QPushButton#ok_btn { border-radius: 4px; background: rgb(18, 183, 245); font-weight: bold; font-size: 18px; }
QPushButton#ok_btn:hover { background: rgb(0, 218, 255); }
QPushButton#ok_btn:pressed { background: rgba(0, 218, 255, 125); }
QPushButton#cancel_btn { border-radius: 5px; background: rgb(111, 115, 160); font-weight: bold; font-size: 18px; }
QPushButton#cancel_btn:hover { background: rgb(147, 152, 207); }
QPushButton#cancel_btn:pressed { background: rgba(111, 115, 160, 125); }
)";
} // namespace

VelmarMessageBox::VelmarMessageBox(QWidget* parent)
    : QFramelessDialog(parent)
{
    setObjectName(QStringLiteral("message_box_win"));
    // The floor from which adjustSize() in run() grows the box for longer texts.
    setMinimumSize(420, 230);
    setWindowTitle(QStringLiteral("提示"));
    // One sheet on the dialog reaches every child by object name; text_label's own sheet below
    // takes precedence over its 14px font size.
    setStyleSheet(QString::fromLatin1(kMessageBoxStyle));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin);
    auto* background = new QWidget(this);
    background->setObjectName(QStringLiteral("background_widget"));
    background->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(background);

    auto* body = new QVBoxLayout(background);
    body->setContentsMargins(20, 14, 14, 20);
    body->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    // Only a default: run() replaces this text, while the window title set above stays.
    m_titleLabel = new QLabel(QStringLiteral("添加文字"), background);
    m_titleLabel->setObjectName(QStringLiteral("title_label"));
    m_closeBtn = new QPushButton(background);
    m_closeBtn->setObjectName(QStringLiteral("close_btn"));
    m_closeBtn->setCursor(Qt::ArrowCursor);
    // Takes no focus, so Enter still goes to ok, which is the default button.
    m_closeBtn->setFocusPolicy(Qt::NoFocus);
    titleRow->addWidget(m_titleLabel);
    titleRow->addStretch(1);
    titleRow->addWidget(m_closeBtn, 0, Qt::AlignTop);
    body->addLayout(titleRow);

    m_textLabel = new QLabel(background);
    m_textLabel->setObjectName(QStringLiteral("text_label"));
    m_textLabel->setStyleSheet(QStringLiteral("QLabel{\n\tfont-size: 16px;\n}"));
    m_textLabel->setWordWrap(true);
    m_textLabel->setContentsMargins(0, 0, 6, 0);
    body->addWidget(m_textLabel, 1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(20);
    m_okBtn = new QPushButton(QStringLiteral("确定"), background);
    m_okBtn->setObjectName(QStringLiteral("ok_btn"));
    m_okBtn->setFixedSize(140, 44);
    m_okBtn->setDefault(true);
    m_cancelBtn = new QPushButton(QStringLiteral("取消"), background);
    m_cancelBtn->setObjectName(QStringLiteral("cancel_btn"));
    m_cancelBtn->setFixedSize(140, 44);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_okBtn);
    buttonRow->addWidget(m_cancelBtn);
    buttonRow->addStretch(1);
    body->addLayout(buttonRow);

    // The codes are the box's own, 0 for ok and 1 for cancel or close, so callers compare with
    // those rather than with QDialog::Accepted (1) and QDialog::Rejected (0).
    connect(m_okBtn, &QPushButton::clicked, this, &VelmarMessageBox::accepted);
    connect(m_cancelBtn, &QPushButton::clicked, this, &VelmarMessageBox::rejected);
    connect(m_closeBtn, &QPushButton::clicked, this, &VelmarMessageBox::rejected);

    SetShadowEnable(true);
}

VelmarMessageBox::~VelmarMessageBox() = default;

void VelmarMessageBox::accepted()
{
    done(0);
}

void VelmarMessageBox::rejected()
{
    done(1);
}

int VelmarMessageBox::run(const QString& title, const QString& text, const Qt::Alignment& align)
{
    m_titleLabel->setText(title);
    m_textLabel->setText(text);
    m_textLabel->setAlignment(align);
    // Sizes the box to the new texts before it is shown; the word-wrapped label can make it grow
    // past the minimum size.
    adjustSize();
    // Blocks in a local event loop until a button calls done(), whose code exec() returns.
    return exec();
}

int VelmarMessageBox::information(const QString& title, const QString& text, const Qt::Alignment& align,
                                  const QString& ok_text)
{
    // On the stack and without a parent, so the box is destroyed when the call returns.
    VelmarMessageBox box;
    // Hidden, leaving ok and the close button as the box's buttons.
    box.m_cancelBtn->hide();
    box.m_okBtn->setText(ok_text);
    return box.run(title, text, align);
}

int VelmarMessageBox::question(const QString& title, const QString& text, const Qt::Alignment& align,
                               const QString& ok_text, const QString& cancel_text)
{
    VelmarMessageBox box;
    box.m_cancelBtn->show();
    box.m_cancelBtn->setText(cancel_text);
    box.m_okBtn->setText(ok_text);
    return box.run(title, text, align);
}
