#include "DockChatView.h"

#include <QScrollBar>

DockChatView::DockChatView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("dock_chat"));
    setReadOnly(true);
    setMaximumBlockCount(kMaxLines);
    setUndoRedoEnabled(false);
    flush_.setInterval(100);
    connect(&flush_, &QTimer::timeout, this, &DockChatView::Flush);
    flush_.start();
}

void DockChatView::AddLine(const QString& html)
{
    pending_ << html;
}

bool DockChatView::FollowsNewest() const
{
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void DockChatView::Flush()
{
    if (pending_.isEmpty())
        return;
    QScrollBar* bar = verticalScrollBar();
    const bool follow = FollowsNewest();
    const int value = bar->value();
    const int blocksBefore = document()->blockCount();
    const int added = pending_.size();
    for (const QString& line : qAsConst(pending_))
        appendHtml(line);
    pending_.clear();
    if (follow) {
        bar->setValue(bar->maximum());
        return;
    }
    // The reader stays on the line they were reading: new lines go below it, and lines dropped at
    // the top for the line limit move it up by as many.
    const int dropped = qMax(0, blocksBefore + added - document()->blockCount());
    bar->setValue(qMax(bar->minimum(), value - dropped));
}
