#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class HostScene;
class SceneItem;

/// The demo scene: one source of every overlay plug-in that is installed, each at its place on
/// the canvas. A new overlay plug-in joins the demo with one line in the table of DemoOverlays.cpp.
namespace DemoOverlays {

struct Placed {
    QString className;
    SceneItem* item = nullptr;
    QRect rect; ///< canvas pixels
};

/// Adds a source (without its dialog) for every entry whose class a loaded plug-in registered, in
/// table order (the first ends on top), and places it; classes not installed are skipped. Below
/// them all lies the host's own backdrop, returned through `backdrop`.
QList<Placed> Build(HostScene& scene, const QSize& canvas, SceneItem** backdrop);
/// Puts the item back at its place (a confirmed settings dialog may have resized it).
QRect Place(SceneItem* item, const QString& className, const QSize& canvas);

} // namespace DemoOverlays
