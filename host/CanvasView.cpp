/*
 * Paints the graphics system's canvas centred on a dark fill, scaled to fit the widget with its
 * aspect ratio kept.
 */
#include "CanvasView.h"

#include "OBSApi.h"

#include <QPainter>

CanvasView::CanvasView(QWidget* parent)
    : QWidget(parent)
{
    // The full-rect fill below covers every pixel, so Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CanvasView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 28));
    if (!GS)
        return;
    const QImage& canvas = GS->GetCanvas();
    QSize fitted = canvas.size().scaled(size(), Qt::KeepAspectRatio);
    // A 1920x1080 canvas in a 1000x800 widget fits to 1000x562, drawn from y 119.
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, canvas);
}
