#include "DemoOverlays.h"

#include "DemoBackdrop.h"
#include "HostScene.h"
#include "OBSApi.h"

namespace {

/// Where an overlay sits: anchored to a side of the canvas with a margin, at its natural size
/// times `scale` on a 720-line canvas (scaled with the canvas height otherwise).
struct Slot {
    const wchar_t* className;
    Qt::Alignment anchor;
    float scale;
};

// The demo's overlays, one line each.
const Slot kSlots[] = {
    {L"Pollmark", Qt::AlignRight | Qt::AlignVCenter, 1.0f}, // chat vote
    {L"Tunebar", Qt::AlignHCenter | Qt::AlignBottom, 1.0f},  // the song the music player plays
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

QList<Placed> Build(HostScene& scene, const QSize& canvas, SceneItem** backdrop)
{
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
        const QString className = QString::fromWCharArray(slot.className);
        SceneItem* item = scene.Add(className, false);
        if (!item)
            continue;
        placed << Placed{className, item, Place(item, className, canvas)};
    }
    // Table order is top first; the scene adds each new item on top, so lift them in reverse.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        it->item->MoveToTop();
    scene.Save();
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
