#pragma once

#include "DemoLayout.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class DemoPart;
class DemoStage;
class HostScene;
class QObject;
class Scene;
class SceneItem;

/// The demo scene: one source of every overlay plug-in that is installed, each at its place on
/// the canvas, with the plug-in's part in the demo when it has one. A new overlay plug-in joins the
/// demo with one line in the table of DemoOverlays.cpp (see the comment there).
namespace DemoOverlays {

struct Placed {
    QString className;
    SceneItem* item = nullptr;
    QRect rect;               ///< canvas pixels
    DemoPart* part = nullptr; ///< owned by the `owner` given to Build; nullptr: the overlay only shows
};

/// Adds a source (without its dialog) for every entry whose class a loaded plug-in registered, in
/// table order (the first ends on top), places it and creates its part (children of `owner`);
/// classes not installed are skipped. Below them all lies the host's own backdrop, returned
/// through `backdrop`. An overlay that draws is shown only once it has been placed: one whose size
/// is known only after its dialog measured its text stays hidden until its part places it.
QList<Placed> Build(DemoStage& stage, QObject* owner, SceneItem** backdrop);
/// Puts the item at its place (again, after a confirmed settings dialog resized it) and shows it:
/// at its side of the canvas, moved along that side's axis as little as needed to stay clear of the
/// other overlays on show and of the backdrop's texts. A null rectangle, with the item hidden, while
/// the source has no size yet.
QRect Place(SceneItem* item, const QString& className, const QSize& canvas);
/// What `scene` draws now: its overlays that draw and are shown, with their rectangles (top
/// first), and the backdrop's texts; `except` is left out.
DemoLayout::Frame Look(const Scene* scene, const SceneItem* except = nullptr);

} // namespace DemoOverlays
