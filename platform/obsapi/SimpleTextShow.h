#pragma once

#include "TextRaster.h"

#include <memory>
#include <string>

class Texture;

/// One text rendered to a texture. Setters only record the change; UpdateTexture rasterises once
/// if anything differs from the last rasterisation, so calling it every frame costs nothing.
class OBSAPI_EXPORT SimpleTextShow {
public:
    SimpleTextShow();
    ~SimpleTextShow();
    SimpleTextShow(const SimpleTextShow&) = delete;
    SimpleTextShow& operator=(const SimpleTextShow&) = delete;

    void SetText(CTSTR text);
    CTSTR GetText() const { return text_.c_str(); }
    void SetFont(CTSTR face);
    /// Size in pixels.
    void SetFontSize(int pixels);
    /// 0xAARRGGBB.
    void SetColor(DWORD argb);
    void SetBold(bool bold);
    void SetItalic(bool italic);

    /// Rasterises the text when it or its look changed since the last call.
    void UpdateTexture();
    /// Draws the text texture into (x, y, cx, cy); the colour's alpha scales its opacity. A size of 0
    /// draws at the text's natural size. Pending changes are rasterised first.
    void Render(DWORD color, float x, float y, float cx = 0.0f, float cy = 0.0f);
    void Render(DWORD color, const Vect2& pos, const Vect2& size) { Render(color, pos.x, pos.y, size.x, size.y); }

    /// Natural size of the rasterised text in pixels (0 for an empty text).
    UINT TextWidth() const { return width_; }
    UINT TextHeight() const { return height_; }
    Texture* GetTexture() const { return texture_.get(); }

private:
    std::wstring text_;
    TextStyle style_;
    bool dirty_ = true;
    std::unique_ptr<Texture> texture_;
    UINT width_ = 0;
    UINT height_ = 0;
};
