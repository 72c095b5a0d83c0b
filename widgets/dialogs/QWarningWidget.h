#pragma once

#include "velmar_widgets_export.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>

class QLabel;
class QTimer;

/// A fading warning toast ("Form_background_warning"): transparent, frameless, on top, and input
/// passes through it. Each showText() call makes one instance, which deletes itself after fading out.
/// Live warnings never show the same text twice and stack 20 pixels apart.
class VELMAR_WIDGETS_EXPORT QWarningWidget : public QWidget
{
    Q_OBJECT
public:
    /// Shows text for hold_ms (all durations in milliseconds) around center (global coordinates;
    /// (0, 0) means the centre of the active window's screen). GUI thread only.
    static void showText(QString text, int hold_ms, QPoint center, int fade_in_ms, int fade_out_ms);
    /// Centre of the screen holding the centre of the active window, else of the primary screen.
    static QPoint screenCenter();
    /// The position callers pass to showText(); set by the owner of the main window.
    static QPoint currentCenter;

    /// Window opacity at elapsed_ms after showing, or a negative value once the warning is over.
    static qreal opacityAt(qint64 elapsed_ms, int fade_in_ms, int hold_ms, int fade_out_ms);
    /// Inserts a line break after every 200 characters that contain none.
    static QString breakLongLines(const QString& text);

    QString text() const;
    ~QWarningWidget() override;

signals:
    /// Emitted when the fade-out has ended, just before the warning deletes itself.
    void endWork();

protected slots:
    void work();
    void updateAnimated();

private:
    QWarningWidget();
    void removeFromList();

    QTimer* m_animTimer = nullptr;
    QElapsedTimer m_clock;
    QString m_text;
    int m_fadeIn = 0;
    int m_hold = 0;
    int m_fadeOut = 0;
    QLabel* m_icon = nullptr;
    QLabel* m_label = nullptr;
};
