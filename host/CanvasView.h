#pragma once

#include <QWidget>

/// Shows the graphics system's canvas, scaled to fit with its aspect ratio kept.
class CanvasView : public QWidget {
    Q_OBJECT
public:
    explicit CanvasView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(960, 540); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
