/*
 * Computes resize geometry for frameless windows. EdgesAt() tests a point against the four
 * EdgeZone() strips of a frame, CursorFor() maps the resulting bits to a cursor, and
 * ResizeToPointer() or ResizeByDelta() turn a drag of those edges into a new rectangle. Confined()
 * can shift a rectangle into an area. Nothing is stored, so each result depends on the arguments
 * alone.
 */
#include "FramelessGeometry_p.h"

namespace FramelessGeometry {

QRect EdgeZone(QPoint a, QPoint b)
{
    // The corners are included: for a frame from (0, 0) to (99, 49) the left zone covers x -8 to 8
    // and y -8 to 57. Zones overlap at the corners, which gives two bits there.
    return QRect(a, b).normalized().adjusted(-kEdgeMargin, -kEdgeMargin, kEdgeMargin, kEdgeMargin);
}

int EdgesAt(const QRect& frame, QPoint pos, EdgeRule rule)
{
    const bool left = EdgeZone(frame.topLeft(), frame.bottomLeft()).contains(pos);
    const bool right = EdgeZone(frame.topRight(), frame.bottomRight()).contains(pos);
    const bool top = EdgeZone(frame.topLeft(), frame.topRight()).contains(pos);
    const bool bottom = EdgeZone(frame.bottomLeft(), frame.bottomRight()).contains(pos);
    // With OnePerAxis, a point inside both the left and right zones of a window 10 pixels wide
    // gets EdgeLeft only.
    const bool exclusive = rule == EdgeRule::OnePerAxis;
    int edges = EdgeNone;
    if (left)
        edges |= EdgeLeft;
    if (right && !(exclusive && left))
        edges |= EdgeRight;
    if (top)
        edges |= EdgeTop;
    if (bottom && !(exclusive && top))
        edges |= EdgeBottom;
    return edges;
}

Qt::CursorShape CursorFor(int edges)
{
    const bool left = edges & EdgeLeft, right = edges & EdgeRight;
    const bool top = edges & EdgeTop, bottom = edges & EdgeBottom;
    // Diagonals are tested first, so left + right + top, possible with Independent, still gives
    // the "\" cursor.
    if ((left && top) || (right && bottom))
        return Qt::SizeFDiagCursor;
    if ((left && bottom) || (right && top))
        return Qt::SizeBDiagCursor;
    if (left || right)
        return Qt::SizeHorCursor;
    if (top || bottom)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

QRect ResizeToPointer(const QRect& pressed, const QRect& current, int edges, QPoint pointer, QSize minimum)
{
    QRect r = pressed;
    if (edges & EdgeLeft)
        r.setLeft(pointer.x());
    if (edges & EdgeRight)
        r.setRight(pointer.x());
    // Example: pressed from left 0 to right 99, dragging the left edge to x 60 with a minimum
    // width of 50 gives width 40, so both horizontal edges revert to current's. The vertical axis
    // is checked on its own.
    if (r.width() < minimum.width()) {
        r.setLeft(current.left());
        r.setRight(current.right());
    }
    if (edges & EdgeTop)
        r.setTop(pointer.y());
    if (edges & EdgeBottom)
        r.setBottom(pointer.y());
    if (r.height() < minimum.height()) {
        r.setTop(current.top());
        r.setBottom(current.bottom());
    }
    return r;
}

QRect ResizeByDelta(const QRect& pressed, int edges, QPoint delta, QSize minimum, QSize maximum)
{
    const QRect o = pressed;
    QRect r = pressed;
    if (edges & EdgeLeft) {
        // Example: width 200 at the press, delta.x 50 and a range of 150 to 400 give width 150,
        // and the left edge moves 50 to the right. Outside the range, the left edge is set from
        // the right edge as it was at the press.
        const int w = r.width() - delta.x();
        if (w >= minimum.width() && w <= maximum.width())
            r.setLeft(r.left() + delta.x());
        if (w < minimum.width())
            r.setLeft(o.right() - minimum.width());
        if (w > maximum.width())
            r.setLeft(o.right() - maximum.width());
    }
    if (edges & EdgeRight) {
        const int w = r.width() + delta.x();
        if (w >= minimum.width() && w <= maximum.width())
            r.setRight(r.right() + delta.x());
        if (w < minimum.width())
            r.setRight(o.left() + minimum.width());
        if (w > maximum.width())
            r.setRight(o.left() + maximum.width());
    }
    if (edges & EdgeTop) {
        const int h = r.height() - delta.y();
        if (h >= minimum.height() && h <= maximum.height())
            r.setTop(r.top() + delta.y());
        if (h < minimum.height())
            r.setTop(o.bottom() - minimum.height());
        if (h > maximum.height())
            r.setTop(o.bottom() - maximum.height());
    }
    if (edges & EdgeBottom) {
        const int h = r.height() + delta.y();
        if (h >= minimum.height() && h <= maximum.height())
            r.setBottom(r.bottom() + delta.y());
        if (h < minimum.height())
            r.setBottom(o.top() + minimum.height());
        if (h > maximum.height())
            r.setBottom(o.top() + maximum.height());
    }
    return r;
}

QRect Confined(QRect r, const QRect& area)
{
    // Example: in an area from x 0 to 999, r from 950 to 1049 is shifted left by 50, to 900 to
    // 999, keeping its width.
    if (r.left() < area.left())
        r.moveLeft(area.left());
    else if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.top() < area.top())
        r.moveTop(area.top());
    else if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    return r;
}

} // namespace FramelessGeometry
