#pragma once

#include <QWidget>

class CanvasView;
class DemoChatPanel;

/// The demo's window: the composed 1280x720 canvas, live, beside the room's chat panel.
class DemoWindow : public QWidget {
    Q_OBJECT
public:
    explicit DemoWindow(const QString& title, QWidget* parent = nullptr);

    CanvasView* Canvas() const { return canvas_; }
    DemoChatPanel* ChatPanel() const { return chat_; }
    /// Puts `widget` under the chat panel (the window owns it): the stream's health chart.
    void AddBelowChat(QWidget* widget);

signals:
    /// The user closed the window.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CanvasView* canvas_;
    DemoChatPanel* chat_;
    class QVBoxLayout* side_;
};
