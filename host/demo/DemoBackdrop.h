#pragma once

#include "OBSApi.h"

#include <QString>

#include <memory>

/// The picture behind the overlays in the demo scene, standing in for the camera or game: a
/// gradient with the room's title and a "LIVE" badge, and the audience count, which the host sets
/// through SetInt("viewers", n) (SetString("title", text) changes the title). Registered by the
/// host itself, class "DemoBackdrop"; it fills the canvas.
class DemoBackdrop : public ImageSource {
public:
    static const wchar_t kClassName[];
    /// Registers the class with the host's API (once).
    static void Register();

    DemoBackdrop();
    ~DemoBackdrop() override;

    void Render(const Vect2& pos, const Vect2& size) override;
    Vect2 GetSize() const override;
    void SetInt(CTSTR name, int value) override;
    void SetString(CTSTR name, CTSTR value) override;

private:
    void Paint();

    QString title_;
    std::unique_ptr<Texture> picture_; ///< the static part, at canvas size
    SimpleTextShow viewers_;
};
