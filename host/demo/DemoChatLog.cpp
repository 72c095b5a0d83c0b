#include "DemoChatLog.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

/// Sets a flag for the life of a scope, restoring what it was.
class FlagScope {
public:
    explicit FlagScope(bool& flag)
        : flag_(flag)
        , old_(flag)
    {
        flag_ = true;
    }
    ~FlagScope() { flag_ = old_; }

private:
    bool& flag_;
    bool old_;
};

} // namespace

DemoChatLog::DemoChatLog(int history, QWidget* parent)
    : QWidget(parent)
    , view_(new QPlainTextEdit(this))
    , new_lines_(new QPushButton(this))
    , history_(std::max(1, history))
{
    view_->setObjectName(QStringLiteral("chat_log"));
    view_->setReadOnly(true);
    view_->setUndoRedoEnabled(false); // a read-only log keeps no history of its edits
    view_->setFrameShape(QFrame::NoFrame);
    new_lines_->setObjectName(QStringLiteral("new_lines_button"));
    new_lines_->setCursor(Qt::PointingHandCursor);
    new_lines_->hide();
    connect(new_lines_, &QPushButton::clicked, this, &DemoChatLog::FollowNewest);
    QScrollBar* bar = view_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &DemoChatLog::HandleScrolled);
    connect(bar, &QScrollBar::rangeChanged, this, &DemoChatLog::HandleRangeChanged);
}

DemoChatLog::~DemoChatLog()
{
    // The view outlives this part of the object (QWidget deletes its children) and still lays out
    // and scrolls on its way out.
    disconnect(view_->verticalScrollBar(), nullptr, this, nullptr);
}

int DemoChatLog::LineCount() const
{
    return view_->document()->isEmpty() ? 0 : view_->document()->blockCount();
}

void DemoChatLog::Append(const QStringList& html)
{
    if (html.isEmpty())
        return;
    {
        FlagScope own(own_scroll_);
        QTextDocument* document = view_->document();
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        const QTextCharFormat plain;
        for (const QString& line : html) {
            // Each message a block of its own, starting from the plain format (a colour set inside
            // one line must not run on into the next).
            if (!document->isEmpty())
                cursor.insertBlock(QTextBlockFormat(), plain);
            else
                cursor.setCharFormat(plain);
            cursor.insertHtml(line);
        }
        cursor.endEditBlock();
        if (!following_)
            unread_ += html.size();
        Trim();
        if (following_)
            ScrollToNewest();
    }
    UpdateButton();
}

void DemoChatLog::Trim()
{
    QTextDocument* document = view_->document();
    const int excess = document->blockCount() - history_;
    if (excess <= 0)
        return;
    QScrollBar* bar = view_->verticalScrollBar();
    // The scroll bar counts laid-out lines; a long message wraps over several.
    int droppedLines = 0;
    QTextBlock block = document->firstBlock();
    for (int i = 0; i < excess && block.isValid(); ++i, block = block.next())
        droppedLines += std::max(1, block.lineCount());
    const int top = bar->value();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    cursor.removeSelectedText(); // with their line breaks: the first line kept starts the text
    unread_ = std::min(unread_, LineCount());
    if (!following_)
        bar->setValue(std::max(0, top - droppedLines));
}

void DemoChatLog::ScrollToNewest()
{
    FlagScope own(own_scroll_);
    QScrollBar* bar = view_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void DemoChatLog::FollowNewest()
{
    following_ = true;
    unread_ = 0;
    ScrollToNewest();
    UpdateButton();
}

void DemoChatLog::HandleScrolled(int value)
{
    if (own_scroll_)
        return;
    const bool atBottom = value >= view_->verticalScrollBar()->maximum();
    if (atBottom == following_)
        return;
    following_ = atBottom;
    if (following_)
        unread_ = 0;
    UpdateButton();
}

void DemoChatLog::HandleRangeChanged(int, int maximum)
{
    // The view lays text out after the change that made it longer (and again when resized): a
    // follower stays on the newest line.
    if (following_ && view_->verticalScrollBar()->value() != maximum)
        ScrollToNewest();
}

void DemoChatLog::UpdateButton()
{
    const bool show = !following_ && unread_ > 0;
    if (show) {
        new_lines_->setText(QStringLiteral("%1 条新消息").arg(unread_));
        new_lines_->adjustSize();
        new_lines_->move((width() - new_lines_->width()) / 2, height() - new_lines_->height() - 10);
        new_lines_->raise();
    }
    new_lines_->setVisible(show);
}

void DemoChatLog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    view_->setGeometry(rect());
    UpdateButton();
}
