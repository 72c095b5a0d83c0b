#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class DemoPart;
class DemoStage;
class HostScene;
class QObject;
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
/// through `backdrop`.
QList<Placed> Build(DemoStage& stage, QObject* owner, SceneItem** backdrop);
/// Puts the item back at its place (a confirmed settings dialog may have resized it).
QRect Place(SceneItem* item, const QString& className, const QSize& canvas);

} // namespace DemoOverlays
