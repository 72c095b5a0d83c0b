#pragma once

#include "Texture.h"

#include <QImage>

#include <memory>

class QPainter;

/// The host's renderer: a software canvas (QImage, Format_ARGB32_Premultiplied) that sources draw
/// sprites onto. Coordinates are canvas pixels; colours are 0xAARRGGBB, of which the alpha scales the
/// sprite's opacity (the colour channels are not used as a tint by this renderer).
///
/// The host brackets each frame with BeginFrame / EndFrame; a draw outside a frame still lands on the
/// canvas (with a short-lived painter).
class OBSAPI_EXPORT GraphicsSystem {
public:
    GraphicsSystem(UINT width, UINT height);
    ~GraphicsSystem();
    GraphicsSystem(const GraphicsSystem&) = delete;
    GraphicsSystem& operator=(const GraphicsSystem&) = delete;

    /// A texture from an image file, or null when it cannot be read. The caller owns it.
    Texture* LoadTexture(CTSTR path, bool buildMipMaps = false);
    /// A texture of the given size; `data` (may be null) is laid out as the matching 32-bit or 8-bit
    /// image format. The caller owns it.
    Texture* CreateTexture(UINT width, UINT height, GSColorFormat format, const void* data, bool buildMipMaps,
        bool isStatic);
    /// A texture holding a copy of `image`. The caller owns it.
    Texture* CreateTextureFromImage(const QImage& image);

    /// Draws the whole texture into the rectangle (x, y)-(x2, y2).
    void DrawSprite(Texture* texture, DWORD color, float x, float y, float x2, float y2);
    /// Draws the texture part (u, v)-(u2, v2) (0..1 each) into the rectangle (x, y)-(x2, y2).
    void DrawSpritePart(Texture* texture, DWORD color, float x, float y, float x2, float y2, float u, float v,
        float u2, float v2);
    /// Limits drawing to a rectangle until ClearScissorRect.
    void SetScissorRect(float x, float y, float width, float height);
    void ClearScissorRect();

    // Host side.
    /// Starts a frame: clears the canvas to `clearColor` (0xAARRGGBB).
    void BeginFrame(DWORD clearColor);
    void EndFrame();
    const QImage& GetCanvas() const { return canvas_; }
    Vect2 GetCanvasSize() const { return Vect2(float(canvas_.width()), float(canvas_.height())); }
    void ResizeCanvas(UINT width, UINT height);
    /// Sprites drawn since construction.
    quint64 DrawCount() const { return drawCount_; }

private:
    void Draw(Texture* texture, DWORD color, float x, float y, float x2, float y2, float u, float v, float u2,
        float v2);

    QImage canvas_;
    std::unique_ptr<QPainter> framePainter_;
    bool scissor_ = false;
    float scissorRect_[4] = {0, 0, 0, 0};
    quint64 drawCount_ = 0;
};

/// The host's graphics system; null until the host created one.
OBSAPI_EXPORT extern GraphicsSystem* GS;
