#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

/// The room's chat in the dock: lines gathered and shown ten times a second (a busy room costs one
/// layout per batch), the newest kept in view unless the streamer scrolled up to read, in which
/// case the view stays where it is until they scroll back down. Keeps the last kMaxLines lines.
class DockChatView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 500;

    explicit DockChatView(QWidget* parent = nullptr);

    /// Queues one line (HTML, already escaped) for the next batch.
    void AddLine(const QString& html);
    /// Shows what is queued now.
    void Flush();
    /// Whether the view follows the newest line (it is scrolled to the end).
    bool FollowsNewest() const;

private:
    QStringList pending_;
    QTimer flush_;
};
