#pragma once

#include "OBSApi.h"

#include <QList>
#include <QRect>
#include <QString>

#include <memory>

/// The picture behind the overlays in the demo scene, standing in for the camera or game: a
/// gradient with the room's title and a "LIVE" badge, the audience count, which the host sets
/// through SetInt("viewers", n) (SetString("title", text) changes the title), and the kit's name at
/// the top right. Registered by the host itself, class "DemoBackdrop"; it fills the canvas.
///
/// Overlays must leave its texts readable: TextRects says where they are, so the demo places the
/// overlays clear of them and checks every frame it snapshots.
class DemoBackdrop : public ImageSource {
public:
    static const wchar_t kClassName[];
    /// Registers the class with the host's API (once).
    static void Register();

    struct TextRect {
        QString name; ///< "badge", "title", "viewers", "footer"
        QRect rect;   ///< canvas pixels, the ink of the text (the badge: its whole pill)
    };

    DemoBackdrop();
    ~DemoBackdrop() override;

    void Render(const Vect2& pos, const Vect2& size) override;
    Vect2 GetSize() const override;
    void SetInt(CTSTR name, int value) override;
    void SetString(CTSTR name, CTSTR value) override;

    /// Where the texts are drawn now, for a backdrop drawn over the whole canvas; texts not shown
    /// (no audience count yet) are left out.
    QList<TextRect> TextRects() const;

private:
    void Paint();
    /// The audience count's place on a canvas `height` lines high.
    QRect ViewersRect(float height) const;

    QString title_;
    std::unique_ptr<Texture> picture_; ///< the static part, at canvas size
    QList<TextRect> painted_;          ///< the static part's texts, as Paint drew them
    SimpleTextShow viewers_;
};
