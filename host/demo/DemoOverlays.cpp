#include "DemoOverlays.h"

#include "DemoBackdrop.h"
#include "DemoPart.h"
#include "HostScene.h"
#include "OBSApi.h"
#include "PhonecastDemo.h"
#include "RoomwardenDemo.h"
#include "SpeakchatDemo.h"
#include "ThankeryDemo.h"
#include "TunebarDemo.h"
#include "VoteDemo.h"

namespace {

using PartFactory = DemoPart* (*)(DemoStage& stage, SceneItem* item, QObject* owner);

template <typename Part>
DemoPart* MakePart(DemoStage& stage, SceneItem* item, QObject* owner)
{
    return new Part(stage, item, owner);
}

/// Where an overlay sits: anchored to a side of the canvas with a margin, at its natural size
/// times `scale` on a 720-line canvas (scaled with the canvas height otherwise).
struct Slot {
    const wchar_t* className;
    Qt::Alignment anchor;
    float scale;
    bool draws;       ///< false: the plug-in acts on the room only and never draws
    PartFactory part; ///< nullptr: the overlay is only shown
    void (*prepare)() = nullptr; ///< settings the plug-in needs before its source is created
};

// The demo's overlays, one line each, top first. To bring an overlay plug-in into the demo:
//  1. Add its line here: the class name it registers, the side of the canvas it sits on, its scale,
//     whether it draws and its part (nullptr when being on the scene is all it needs). The demo
//     skips a class whose plug-in is not installed, so the line can go in before the plug-in builds
//     everywhere. Its side must leave room for it: every frame the demo snapshots is checked for
//     overlays on top of each other or of the backdrop's texts (the summary's "layout").
//  2. When the streamer does something with it in the room (fills its settings dialog, reacts to
//     the chat), write its part in a file pair of its own next to this one, "<Plugin>Demo.h/.cpp",
//     listed in host/demo/CMakeLists.txt: a DemoPart subclass (DemoPart.h says when each call
//     comes). DialogAutomation::Configure opens the plug-in's dialog through the host and fills it
//     by object name; VoteDemo is the worked example.
//  3. Its summary section (DemoPart::ReportKey/ReportJson/ReportLines) lands in summary.json and
//     summary.txt by itself; assert on it in tests/demo.
// The canvas's regions at 720 lines: the backdrop's title and audience count top left and the
// kit's name top right; the phone top centre, the vote card right, the thanks bottom left and the
// song bottom right.
const Slot kSlots[] = {
    {L"RoomwardenPlugin", Qt::AlignLeft | Qt::AlignTop, 1.0f, false, &MakePart<RoomwardenDemo>}, // room manager
    {L"ThankeryPlugin", Qt::AlignLeft | Qt::AlignBottom, 1.0f, true, &MakePart<ThankeryDemo>},   // gift thanks
    {L"Pollmark", Qt::AlignRight | Qt::AlignVCenter, 1.0f, true, &MakePart<VoteDemo>},           // chat vote
    {L"Tunebar", Qt::AlignRight | Qt::AlignBottom, 1.0f, true, &MakePart<TunebarDemo>},          // song playing
    {L"Speakchat", Qt::AlignLeft | Qt::AlignBottom, 1.0f, false, &MakePart<SpeakchatDemo>},      // reads chat aloud
    {L"Phonecast", Qt::AlignHCenter | Qt::AlignTop, 1.0f, true, &MakePart<PhonecastDemo>,        // a phone's screen
     &PhonecastDemo::PrepareReceiver},
};

constexpr int kMargin = 32; ///< canvas pixels at 720 lines
constexpr int kGap = 12;    ///< between an overlay and what it keeps clear of, at 720 lines

const Slot* SlotOf(const QString& className)
{
    for (const Slot& slot : kSlots) {
        if (className == QString::fromWCharArray(slot.className))
            return &slot;
    }
    return nullptr;
}

} // namespace

namespace DemoOverlays {

QList<Placed> Build(DemoStage& stage, QObject* owner, SceneItem** backdrop)
{
    HostScene& scene = stage.Scene();
    const QSize canvas = stage.Canvas();
    DemoBackdrop::Register();
    *backdrop = scene.Add(QString::fromWCharArray(DemoBackdrop::kClassName), false);
    if (*backdrop) {
        (*backdrop)->SetPos(Vect2(0, 0));
        (*backdrop)->SetSize(Vect2(float(canvas.width()), float(canvas.height())));
    }
    QList<Placed> placed;
    for (const Slot& slot : kSlots) {
        if (!API->GetImageSourceClass(slot.className))
            continue;
        if (slot.prepare)
            slot.prepare();
        const QString className = QString::fromWCharArray(slot.className);
        SceneItem* item = scene.Add(className, false);
        if (!item)
            continue;
        const QRect rect = slot.draws ? Place(item, className, canvas) : QRect();
        placed << Placed{className, item, rect, nullptr};
    }
    // Table order is top first; the scene adds each new item on top, so lift them in reverse.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        it->item->MoveToTop();
    scene.Save();
    for (Placed& p : placed) {
        if (const Slot* slot = SlotOf(p.className); slot && slot->part)
            p.part = slot->part(stage, p.item, owner);
    }
    return placed;
}

QRect Place(SceneItem* item, const QString& className, const QSize& canvas)
{
    const Slot* slot = SlotOf(className);
    const Vect2 natural = item->GetSource() ? item->GetSource()->GetSize() : Vect2(0, 0);
    if (!slot || natural.x <= 0 || natural.y <= 0) {
        // Not drawn at the origin at whatever size it has meanwhile: hidden until it can be placed.
        if (slot && slot->draws && item->IsRendering()) {
            API->LockScene();
            item->SetRender(false);
            API->UnlockScene();
        }
        return QRect();
    }
    const float k = slot->scale * float(canvas.height()) / 720.0f;
    const int w = int(natural.x * k + 0.5f), h = int(natural.y * k + 0.5f);
    const float lines = float(canvas.height()) / 720.0f;
    const int margin = int(float(kMargin) * lines);
    int x = (canvas.width() - w) / 2, y = (canvas.height() - h) / 2;
    if (slot->anchor & Qt::AlignLeft)
        x = margin;
    else if (slot->anchor & Qt::AlignRight)
        x = canvas.width() - w - margin;
    if (slot->anchor & Qt::AlignTop)
        y = margin;
    else if (slot->anchor & Qt::AlignBottom)
        y = canvas.height() - h - margin;
    QList<QRect> obstacles;
    const DemoLayout::Frame now = Look(item->GetScene(), item);
    for (const DemoLayout::Box& box : now.texts + now.overlays)
        obstacles << box.rect;
    const QRect rect = DemoLayout::Clear(QRect(x, y, w, h), slot->anchor, obstacles, canvas, int(float(kGap) * lines));
    API->LockScene();
    item->SetPos(Vect2(float(rect.x()), float(rect.y())));
    item->SetSize(Vect2(float(rect.width()), float(rect.height())));
    if (slot->draws)
        item->SetRender(true);
    API->UnlockScene();
    return rect;
}

DemoLayout::Frame Look(const Scene* scene, const SceneItem* except)
{
    DemoLayout::Frame frame;
    if (!scene)
        return frame;
    for (UINT i = 0; i < scene->NumSceneItems(); ++i) {
        const SceneItem* item = scene->GetSceneItem(i);
        if (item == except || !item->GetSource())
            continue;
        const Vect2 pos = item->GetPos();
        const QString className = QString::fromWCharArray(item->GetElement()->GetString(L"class", L""));
        if (className == QString::fromWCharArray(DemoBackdrop::kClassName)) {
            if (!item->IsRendering())
                continue;
            const QPoint at(int(pos.x + 0.5f), int(pos.y + 0.5f));
            for (const DemoBackdrop::TextRect& text : static_cast<const DemoBackdrop*>(item->GetSource())->TextRects())
                frame.texts << DemoLayout::Box{text.name, text.rect.translated(at)};
            continue;
        }
        const Slot* slot = SlotOf(className);
        const Vect2 size = item->GetSize();
        if (!slot || !slot->draws || !item->IsRendering() || size.x <= 0 || size.y <= 0)
            continue;
        frame.overlays << DemoLayout::Box{
            className, QRect(int(pos.x + 0.5f), int(pos.y + 0.5f), int(size.x + 0.5f), int(size.y + 0.5f))};
    }
    return frame;
}

} // namespace DemoOverlays
