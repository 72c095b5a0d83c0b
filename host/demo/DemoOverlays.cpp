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
    PartFactory part; ///< nullptr: the overlay is only shown
    void (*prepare)() = nullptr; ///< settings the plug-in needs before its source is created
};

// The demo's overlays, one line each, top first. To bring an overlay plug-in into the demo:
//  1. Add its line here: the class name it registers, the side of the canvas it sits on, its scale
//     and its part (nullptr when being on the scene is all it needs). The demo skips a class whose
//     plug-in is not installed, so the line can go in before the plug-in builds everywhere.
//  2. When the streamer does something with it in the room (fills its settings dialog, reacts to
//     the chat), write its part in a file pair of its own next to this one, "<Plugin>Demo.h/.cpp",
//     listed in host/demo/CMakeLists.txt: a DemoPart subclass (DemoPart.h says when each call
//     comes). DialogAutomation::Configure opens the plug-in's dialog through the host and fills it
//     by object name; VoteDemo is the worked example.
//  3. Its summary section (DemoPart::ReportKey/ReportJson/ReportLines) lands in summary.json and
//     summary.txt by itself; assert on it in tests/demo.
const Slot kSlots[] = {
    {L"RoomwardenPlugin", Qt::AlignLeft | Qt::AlignTop, 1.0f, &MakePart<RoomwardenDemo>}, // room manager (draws nothing)
    {L"ThankeryPlugin", Qt::AlignLeft | Qt::AlignBottom, 1.0f, &MakePart<ThankeryDemo>},    // gift thanks
    {L"Pollmark", Qt::AlignRight | Qt::AlignVCenter, 1.0f, &MakePart<VoteDemo>},            // chat vote
    {L"Tunebar", Qt::AlignRight | Qt::AlignBottom, 1.0f, &MakePart<TunebarDemo>},        // song playing (clear of the thanks)
    {L"Speakchat", Qt::AlignLeft | Qt::AlignBottom, 1.0f, &MakePart<SpeakchatDemo>},        // reads chat aloud (draws nothing)
    {L"Phonecast", Qt::AlignHCenter | Qt::AlignVCenter, 1.0f, &MakePart<PhonecastDemo>,     // a phone's screen, centred
     &PhonecastDemo::PrepareReceiver},
};

constexpr int kMargin = 32; ///< canvas pixels at 720 lines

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
        placed << Placed{className, item, Place(item, className, canvas), nullptr};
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
    if (!slot || natural.x <= 0 || natural.y <= 0)
        return QRect();
    const float k = slot->scale * float(canvas.height()) / 720.0f;
    const int w = int(natural.x * k + 0.5f), h = int(natural.y * k + 0.5f);
    const int margin = int(float(kMargin) * float(canvas.height()) / 720.0f);
    int x = (canvas.width() - w) / 2, y = (canvas.height() - h) / 2;
    if (slot->anchor & Qt::AlignLeft)
        x = margin;
    else if (slot->anchor & Qt::AlignRight)
        x = canvas.width() - w - margin;
    if (slot->anchor & Qt::AlignTop)
        y = margin;
    else if (slot->anchor & Qt::AlignBottom)
        y = canvas.height() - h - margin;
    API->LockScene();
    item->SetPos(Vect2(float(x), float(y)));
    item->SetSize(Vect2(float(w), float(h)));
    API->UnlockScene();
    return QRect(x, y, w, h);
}

} // namespace DemoOverlays
