/*
 * Checks each rendered frame of a watched scene against the layout rules, and at each snapshot
 * keeps the rectangles of its overlays and texts. It reports both as JSON and as summary lines.
 * Watch must come first: until a scene is set, HandleFrame and HandleSnapshot do nothing, so
 * earlier frames are not counted. Faults and shots build up over the run and are timed by a clock
 * started in the constructor.
 */
#include "DemoLayoutWatch.h"

#include "DemoOverlays.h"
#include "HostLog.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// Turns boxes into JSON objects of one shape, with the label under nameKey, so overlays can use
// "class" and texts "name".
QJsonArray Boxes(const QList<DemoLayout::Box>& boxes, const QString& nameKey)
{
    QJsonArray array;
    for (const DemoLayout::Box& box : boxes) {
        array.append(QJsonObject{{nameKey, box.name},
                                 {QStringLiteral("x"), box.rect.x()},
                                 {QStringLiteral("y"), box.rect.y()},
                                 {QStringLiteral("width"), box.rect.width()},
                                 {QStringLiteral("height"), box.rect.height()}});
    }
    return array;
}

} // namespace

DemoLayoutWatch::DemoLayoutWatch(QObject* parent)
    : QObject(parent)
{
    clock_.start();
}

void DemoLayoutWatch::Watch(const Scene* scene, const QSize& canvas)
{
    scene_ = scene;
    canvas_ = canvas;
}

void DemoLayoutWatch::HandleFrame()
{
    if (!scene_)
        return;
    // frames_ goes up before the check, so fault frame numbers are 1-based: the first checked
    // frame is frame 1.
    ++frames_;
    const QStringList faults = DemoLayout::Faults(DemoOverlays::Look(scene_), canvas_);
    if (faults.isEmpty())
        return;
    ++faulty_frames_;
    // Only distinct texts are kept, each with its first frame and time, and a repeated text is
    // skipped without logging again. Once kKeptFaults (20) are kept the loop stops, and later
    // faults show only in faulty_frames_.
    for (const QString& text : faults) {
        if (faults_.size() >= kKeptFaults)
            break;
        const bool known =
            std::any_of(faults_.cbegin(), faults_.cend(), [&](const Fault& f) { return f.text == text; });
        if (known)
            continue;
        faults_ << Fault{clock_.elapsed(), frames_, text};
        HostLogFailure("DemoLayoutWatch::HandleFrame frame %d: %s", frames_, qUtf8Printable(text));
    }
}

void DemoLayoutWatch::HandleSnapshot(const QString& name)
{
    if (scene_)
        shots_ << Shot{name, clock_.elapsed(), DemoOverlays::Look(scene_)};
}

QJsonObject DemoLayoutWatch::Json() const
{
    QJsonArray faults;
    for (const Fault& fault : faults_) {
        faults.append(QJsonObject{{QStringLiteral("ms"), fault.ms},
                                  {QStringLiteral("frame"), fault.frame},
                                  {QStringLiteral("fault"), fault.text}});
    }
    QJsonArray shots;
    for (const Shot& shot : shots_) {
        shots.append(QJsonObject{{QStringLiteral("name"), shot.name},
                                 {QStringLiteral("ms"), shot.ms},
                                 {QStringLiteral("overlays"), Boxes(shot.frame.overlays, QStringLiteral("class"))},
                                 {QStringLiteral("texts"), Boxes(shot.frame.texts, QStringLiteral("name"))}});
    }
    return QJsonObject{{QStringLiteral("frames_checked"), frames_},
                       {QStringLiteral("frames_with_faults"), faulty_frames_},
                       {QStringLiteral("faults"), faults},
                       {QStringLiteral("snapshots"), shots}};
}

QStringList DemoLayoutWatch::Lines() const
{
    // With no faulty frame the summary is one line; otherwise it is a header of faulty over
    // checked frames, then one line per kept fault.
    if (faulty_frames_ == 0) {
        return {QStringLiteral("  layout: %1 frames checked, every overlay on the canvas, clear of the others and of "
                               "the backdrop's texts; rectangles kept for %2 snapshots")
                    .arg(frames_)
                    .arg(shots_.size())};
    }
    QStringList lines{QStringLiteral("  layout: %1 of %2 frames checked break the layout; first faults:")
                          .arg(faulty_frames_)
                          .arg(frames_)};
    for (const Fault& fault : faults_)
        lines << QStringLiteral("    at %1 ms (frame %2): %3").arg(fault.ms).arg(fault.frame).arg(fault.text);
    return lines;
}
