#pragma once

#include <QStringList>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

/// The chat as it scrolls by, one line per message, the oldest dropped beyond a bounded history.
/// It follows the newest line unless the user has scrolled up to read; then it stays where the user
/// is (also while old lines are dropped above) and a button over its bottom edge says how many
/// lines came meanwhile ("N 条新消息"); pressing it, or scrolling back to the bottom, follows again.
class DemoChatLog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultHistory = 500;

    /// Keeps the newest `history` lines (at least 1).
    explicit DemoChatLog(int history = kDefaultHistory, QWidget* parent = nullptr);
    ~DemoChatLog() override;

    /// Adds lines (rich text, one message each) below the others.
    void Append(const QStringList& html);

    bool Following() const { return following_; }
    /// Lines that arrived while not following (at most the lines kept).
    int Unread() const { return unread_; }
    int LineCount() const;
    QPlainTextEdit* View() const { return view_; }
    /// The "N 条新消息" button; hidden while following.
    QPushButton* NewLinesButton() const { return new_lines_; }

public slots:
    /// Jumps to the newest line and follows the chat again.
    void FollowNewest();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    /// The scroll bar moved: by the user unless it was this widget's own doing.
    void HandleScrolled(int value);
    void HandleRangeChanged(int minimum, int maximum);
    /// Drops the oldest lines beyond the history, keeping the lines in view where they are.
    void Trim();
    void ScrollToNewest();
    void UpdateButton();

    QPlainTextEdit* view_;
    QPushButton* new_lines_;
    int history_;
    bool following_ = true;
    bool own_scroll_ = false; ///< set while this widget changes the text or the scroll position
    int unread_ = 0;
};
