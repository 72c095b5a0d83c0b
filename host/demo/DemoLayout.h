#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

/// The picture's layout rules, on plain rectangles (canvas pixels): every overlay that draws lies
/// on the canvas, off every other one and off the backdrop's texts.
namespace DemoLayout {

struct Box {
    QString name; ///< an overlay's class, or a backdrop text's name
    QRect rect;
};

/// What one frame shows: the overlays that draw (shown, with a size) and the backdrop's texts.
struct Frame {
    QList<Box> overlays;
    QList<Box> texts;
};

/// Every rule `frame` breaks on `canvas`, one readable line each ("Tunebar (0,0 619x48) covers the
/// backdrop's title (126,24 208x40)"); empty when the picture is clean. Touching edges are fine.
QStringList Faults(const Frame& frame, const QSize& canvas);

/// Where `rect` goes so that it keeps `gap` pixels from every obstacle while staying on the canvas,
/// moved only vertically and as little as possible: upwards for an overlay anchored at the bottom,
/// downwards for one anchored at the top, either way otherwise. `rect` itself when it is clear, or
/// when no such place exists (the frame checks then report it).
QRect Clear(const QRect& rect, Qt::Alignment anchor, const QList<QRect>& obstacles, const QSize& canvas, int gap);

} // namespace DemoLayout
