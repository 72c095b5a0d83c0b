#pragma once

#include "velmar_widgets_export.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

class QTimer;

/// A one-line panel that rolls queued texts upward, one per roll time (ms). At most 5 texts wait;
/// when the queue is full a new text replaces the fifth.
class VELMAR_WIDGETS_EXPORT VRollPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxQueued = 5;

    explicit VRollPanel(QWidget* parent = nullptr);

    void setText(const QString& text);
    /// The newest queued text, or the shown one when nothing waits.
    QString text() const;
    void setRollTime(int ms);
    int rollTime() const;
    void clearCurrentText();

    /// The line shown at rest (the one rolling out while a roll runs).
    QString currentText() const;
    int queuedCount() const;
    QSize sizeHint() const override;

public slots:
    void UpdatePanel();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_current;
    QStringList m_queue;
    int m_rollTime = 250;
    int m_offset = 0; ///< pixels the shown line has moved up
    QTimer* m_timer = nullptr;
    QElapsedTimer m_clock;
};
