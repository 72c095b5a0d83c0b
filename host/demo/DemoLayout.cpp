/*
 * Checks one frame's rectangles against the layout rules and moves an overlay vertically off its
 * obstacles; Faults turns each broken rule into one line, and Clear searches outward offsets,
 * testing each with Touches, which widens every obstacle by the gap first.
 */
#include "DemoLayout.h"

namespace {

QString Describe(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool Touches(const QRect& rect, const QList<QRect>& obstacles, int gap)
{
    for (const QRect& obstacle : obstacles) {
        if (rect.intersects(obstacle.adjusted(-gap, -gap, gap, gap)))
            return true;
    }
    return false;
}

} // namespace

namespace DemoLayout {

QStringList Faults(const Frame& frame, const QSize& canvas)
{
    QStringList faults;
    const QRect whole(QPoint(0, 0), canvas);
    for (int i = 0; i < frame.overlays.size(); ++i) {
        const Box& a = frame.overlays.at(i);
        if (!whole.contains(a.rect))
            faults << QStringLiteral("%1 %2 is not all on the %3x%4 canvas")
                          .arg(a.name, Describe(a.rect))
                          .arg(canvas.width())
                          .arg(canvas.height());
        // Only later boxes are compared, so each overlapping pair gives one line;
        // QRect::intersects is false for rectangles that merely share an edge, such as (0,0 10x10)
        // and (10,0 10x10).
        for (int j = i + 1; j < frame.overlays.size(); ++j) {
            const Box& b = frame.overlays.at(j);
            if (a.rect.intersects(b.rect))
                faults
                    << QStringLiteral("%1 %2 overlaps %3 %4").arg(a.name, Describe(a.rect), b.name, Describe(b.rect));
        }
        for (const Box& text : frame.texts) {
            if (a.rect.intersects(text.rect))
                faults << QStringLiteral("%1 %2 covers the backdrop's %3 %4")
                              .arg(a.name, Describe(a.rect), text.name, Describe(text.rect));
        }
    }
    return faults;
}

QRect Clear(const QRect& rect, Qt::Alignment anchor, const QList<QRect>& obstacles, const QSize& canvas, int gap)
{
    if (!Touches(rect, obstacles, gap))
        return rect;
    // Anchored at the top means it may only move down, at the bottom only up; with neither flag
    // both ways are tried.
    const bool up = !(anchor & Qt::AlignTop);
    const bool down = !(anchor & Qt::AlignBottom);
    // One line at a time, nearest first; bounded by the canvas height.
    for (int d = 1; d <= canvas.height(); ++d) {
        // At each distance down is tried before up, e.g. d=3 tries +3 then -3.
        for (const int dy : {down ? d : 0, up ? -d : 0}) {
            if (dy == 0)
                continue;
            const QRect moved = rect.translated(0, dy);
            // bottom() is top + height - 1, so the moved rectangle must end by canvas row height -
            // 1.
            if (moved.top() < 0 || moved.bottom() >= canvas.height())
                continue;
            if (!Touches(moved, obstacles, gap))
                return moved;
        }
    }
    return rect;
}

} // namespace DemoLayout
