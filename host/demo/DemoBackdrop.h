#pragma once

#include "OBSApi.h"

#include <QList>
#include <QRect>
#include <QString>

#include <memory>

/// The picture behind the overlays in the demo scene, standing in for the camera or game: a
/// gradient with the room's title and a badge saying where the show is (SetShow: "● LIVE" only
/// while the push is on air), the audience count, which the host sets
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

    /// Where the show is, as the badge says it.
    enum class Show {
        Preparing,    ///< "准备中": signing in, asking for the push address, connecting (the start)
        Live,         ///< "● LIVE" in red: the push is on air
        Reconnecting, ///< "重连中": the push dropped and is being made again
        Ended,        ///< "已下播": the show was stopped
    };

    DemoBackdrop();
    ~DemoBackdrop() override;

    /// Repaints the badge when `show` differs from what it says. GUI thread, scene locked.
    void SetShow(Show show);
    Show GetShow() const { return show_; }
    /// The badge's text for `show`.
    static QString BadgeText(Show show);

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
    Show show_ = Show::Preparing;
    std::unique_ptr<Texture> picture_; ///< the static part, at canvas size
    QList<TextRect> painted_;          ///< the static part's texts, as Paint drew them
    SimpleTextShow viewers_;
};
