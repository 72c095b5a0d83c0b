#pragma once

// The geometry of the frameless windows, shared by QFramelessWidget and QFramelessDialog: which
// edges lie under the mouse, which cursor that shows, and what a drag of those edges makes of the
// window's rectangle. Pure functions of rectangles and points, in whatever coordinates the caller
// uses for both; no widget, no cursor, no event. Private to velmar_widgets; exported only so that
// the library's tests can reach them.

#include "velmar_widgets_export.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

namespace FramelessGeometry {

/// Distance in pixels, inside or outside, at which an edge can be grabbed.
constexpr int kEdgeMargin = 8;

/// Edge bits; the values are those of the dialog's "flag_resize" property.
enum Edge { EdgeNone = 0, EdgeLeft = 1, EdgeRight = 2, EdgeTop = 4, EdgeBottom = 8 };

/// How edges of the same axis combine when the mouse is near both (a window at most
/// 2 * kEdgeMargin wide or high).
enum class EdgeRule {
    Independent, ///< each edge on its own: both left and right can be set
    OnePerAxis,  ///< left wins over right, top over bottom
};

/// The zone in which the edge from corner a to corner b can be grabbed: the line grown by
/// kEdgeMargin on every side.
VELMAR_WIDGETS_EXPORT QRect EdgeZone(QPoint a, QPoint b);

/// The Edge bits of `frame` whose zones hold `pos`.
VELMAR_WIDGETS_EXPORT int EdgesAt(const QRect& frame, QPoint pos, EdgeRule rule);

/// The resize cursor for a set of Edge bits: "\" for left+top and right+bottom, "/" for left+bottom
/// and right+top, horizontal for left or right, vertical for top or bottom; the arrow for none.
VELMAR_WIDGETS_EXPORT Qt::CursorShape CursorFor(int edges);

/// QFramelessWidget's resize: each dragged edge of `pressed` goes to the pointer (`pointer`, in the
/// frame's coordinates). When the result is narrower (lower) than `minimum`, both horizontal
/// (vertical) edges stay where they are in `current`, the geometry the window has now.
VELMAR_WIDGETS_EXPORT QRect ResizeToPointer(const QRect& pressed, const QRect& current, int edges, QPoint pointer,
                                            QSize minimum);

/// QFramelessDialog's resize: each dragged edge of `pressed` moves by `delta`, the pointer's travel
/// since the press. A width (height) outside [minimum, maximum] is clamped, measured from the
/// opposite edge as it was at the press.
VELMAR_WIDGETS_EXPORT QRect ResizeByDelta(const QRect& pressed, int edges, QPoint delta, QSize minimum, QSize maximum);

/// `r` shifted, not resized, into `area`: the left edge wins over the right one and the top over
/// the bottom when `r` does not fit.
VELMAR_WIDGETS_EXPORT QRect Confined(QRect r, const QRect& area);

} // namespace FramelessGeometry
