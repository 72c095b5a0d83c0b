/*
 * A strip that stays hidden until Offer or Failed shows it. Offer shows the saved report's file
 * name with the open button, and Failed shows the error without the button. Pressing the button
 * emits OpenRequested and then asks the desktop to open the file, only logging when no program
 * takes it.
 */
#include "ReportOffer.h"

#include "HostLog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

ReportOffer::ReportOffer(QWidget* parent)
    : QFrame(parent)
    , text_(new QLabel(this))
    , open_(new QPushButton(tr("打开报告"), this))
{
    setObjectName(QStringLiteral("report_offer"));
    open_->setObjectName(QStringLiteral("open_report_btn"));
    text_->setObjectName(QStringLiteral("report_text"));
    text_->setWordWrap(true);
    // Its own colours, the same under any theme.
    setStyleSheet(QStringLiteral("#report_offer{background:#eef6ff;border:1px solid #9cc3ee;border-radius:4px}"
                                 "#report_text{color:#1c2a3a}"
                                 "#open_report_btn{color:#ffffff;background:#2f6fb3;border:none;border-radius:3px;padding:4px 10px}"
                                 "#open_report_btn:hover{background:#3b82cc}"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(text_, 1);
    layout->addWidget(open_);
    connect(open_, &QPushButton::clicked, this, &ReportOffer::HandleOpen);
    hide();
}

void ReportOffer::Offer(const QString& path)
{
    path_ = path;
    // The name is escaped so the label shows it as plain text even where it looks like markup; the
    // full path goes to the tooltip.
    text_->setText(tr("本场直播报告已保存：%1").arg(QFileInfo(path).fileName().toHtmlEscaped()));
    text_->setToolTip(path);
    open_->show();
    show();
}

void ReportOffer::Failed(const QString& error)
{
    // Clearing the path keeps HandleOpen from opening a report that was offered earlier.
    path_.clear();
    text_->setText(tr("直播报告没能保存：%1").arg(error.toHtmlEscaped()));
    open_->hide();
    show();
}

void ReportOffer::HandleOpen()
{
    if (path_.isEmpty())
        return;
    emit OpenRequested(path_);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path_)))
        HostLogFailure("ReportOffer::HandleOpen no program opens %s", qUtf8Printable(path_));
}
