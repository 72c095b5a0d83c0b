/*
 * Keeps one process-wide tooltip window. Instance() makes it lazily and Release() deletes it;
 * Release() is also registered to run when the application object is destroyed. ShowText() fills
 * the label and fits the window to it, placing the window only when it was hidden.
 */
#include "VelmarTooltip.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

VelmarTooltip* VelmarTooltip::m_pInstance = nullptr;

VelmarTooltip* VelmarTooltip::Instance(bool create)
{
    if (!m_pInstance && create) {
        m_pInstance = new VelmarTooltip;
        // Widgets must go before the application object does.
        static bool cleanupRegistered = false;
        if (!cleanupRegistered) {
            qAddPostRoutine(&VelmarTooltip::Release);
            cleanupRegistered = true;
        }
    }
    return m_pInstance;
}

void VelmarTooltip::Release()
{
    delete m_pInstance;
    m_pInstance = nullptr;
}

VelmarTooltip::VelmarTooltip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("tooltip_win"));
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new QWidget(this);
    background->setObjectName(QStringLiteral("background_widget"));
    background->setStyleSheet(QStringLiteral("QWidget#background_widget{background:#161724;border-radius:5px;}"));
    outer->addWidget(background);

    auto* inner = new QVBoxLayout(background);
    inner->setContentsMargins(10, 6, 10, 6);
    m_label = new QLabel(background);
    m_label->setObjectName(QStringLiteral("show_str_label"));
    // White on the dark back whatever the host's palette or sheet says.
    m_label->setStyleSheet(QStringLiteral("QLabel{background:transparent;color:#FFFFFF;font-size:14px;}"));
    inner->addWidget(m_label);
}

VelmarTooltip::~VelmarTooltip()
{
    // Clears the pointer when the widget is deleted other than through Release(), so Instance()
    // makes a new one rather than returning a deleted one.
    if (m_pInstance == this)
        m_pInstance = nullptr;
}

void VelmarTooltip::ShowText(QPoint pos, const QString& text)
{
    if (text.isEmpty()) {
        hide();
        return;
    }
    m_label->setText(text);
    // Fits the window to the new text, also while it stays visible at its old position.
    adjustSize();
    if (!isVisible()) {
        move(pos);
        show();
    }
}

QString VelmarTooltip::Text() const
{
    return m_label->text();
}
