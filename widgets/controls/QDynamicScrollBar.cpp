/*
 * Lets QScrollBar handle the wheel, then compares the value before and after to spot a downward
 * turn that moved nothing near the end.
 */
#include "QDynamicScrollBar.h"

#include <QWheelEvent>

#include <cmath>

QDynamicScrollBar::QDynamicScrollBar(QWidget* parent)
    : QScrollBar(parent)
{
}

QDynamicScrollBar::QDynamicScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

void QDynamicScrollBar::wheelEvent(QWheelEvent* event)
{
    const int before = value();
    QScrollBar::wheelEvent(event);
    const int step = std::max(1, singleStep());
    // Example: maximum 95 and singleStep 10 give a threshold of ceil(9.5) = 10.
    const bool atEnd = value() >= int(std::ceil(double(maximum()) / step));
    if (event->angleDelta().y() < 0 && value() == before && atEnd)
        emit EndNeedRefresh();
}
