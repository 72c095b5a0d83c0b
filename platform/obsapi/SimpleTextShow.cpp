/*
 * Implements a standalone text-to-texture helper: each setter compares with the stored value and
 * raises a dirty flag only on change, and UpdateTexture rasterises at most once per change and
 * caches the image size for TextWidth, TextHeight and Render.
 */
#include "SimpleTextShow.h"

#include "GraphicsSystem.h"

SimpleTextShow::SimpleTextShow() = default;
SimpleTextShow::~SimpleTextShow() = default;

void SimpleTextShow::SetText(CTSTR text)
{
    const std::wstring value = text ? text : L"";
    if (value != text_) {
        text_ = value;
        dirty_ = true;
    }
}

void SimpleTextShow::SetFont(CTSTR face)
{
    const QString value = FromWide(face);
    if (value != style_.face) {
        style_.face = value;
        dirty_ = true;
    }
}

void SimpleTextShow::SetFontSize(int pixels)
{
    if (pixels != style_.pixelSize) {
        style_.pixelSize = pixels;
        dirty_ = true;
    }
}

void SimpleTextShow::SetColor(DWORD argb)
{
    if (argb != style_.color) {
        style_.color = argb;
        dirty_ = true;
    }
}

void SimpleTextShow::SetBold(bool bold)
{
    if (bold != style_.bold) {
        style_.bold = bold;
        dirty_ = true;
    }
}

void SimpleTextShow::SetItalic(bool italic)
{
    if (italic != style_.italic) {
        style_.italic = italic;
        dirty_ = true;
    }
}

void SimpleTextShow::UpdateTexture()
{
    if (!dirty_)
        return;
    // The flag is cleared before rasterising, so a failed raster is not retried until something
    // changes again.
    dirty_ = false;
    const QImage image = OBSRasterizeText(QString::fromStdWString(text_), style_);
    if (image.isNull()) {
        // A null image drops the texture and zeroes the size, so Render draws nothing.
        texture_.reset();
        width_ = height_ = 0;
        return;
    }
    if (texture_)
        texture_->SetQImage(image);
    else
        texture_ = std::make_unique<Texture>(image);
    width_ = UINT(image.width());
    height_ = UINT(image.height());
}

void SimpleTextShow::Render(DWORD color, float x, float y, float cx, float cy)
{
    UpdateTexture();
    if (!texture_ || !GS)
        return;
    // Non-positive sizes fall back to the natural size; e.g. cx 0 with a text 120 px wide draws it
    // 120 px wide.
    if (cx <= 0.0f)
        cx = float(width_);
    if (cy <= 0.0f)
        cy = float(height_);
    GS->DrawSprite(texture_.get(), color, x, y, x + cx, y + cy);
}
