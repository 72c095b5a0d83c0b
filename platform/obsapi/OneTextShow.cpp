/*
 * Implements a self-contained text source whose look is read from prefixed keys of a settings
 * element and whose text is rasterised into one texture only while a dirty flag is set. ReadLook
 * raises that flag only when the style really changes, so setters that re-read the look cost a
 * raster only on real changes. Tick advances a horizontal scroll offset that Render uses to draw
 * two copies clipped to the placed rectangle. Render rasterises on demand, so Preprocess is an
 * early chance to rasterise, not a required call.
 */
#include "OneTextShow.h"

#include "GraphicsSystem.h"
#include "XElement.h"

#include <algorithm>
#include <cmath>

OneTextShow::OneTextShow(CTSTR prefix, XElement* data)
    : prefix_(prefix ? prefix : L"")
    , data_(data)
{
    if (data_)
        text_ = data_->GetString(L"text", L"");
    // dirty_ starts true, so the first Preprocess or Render always rasterises the text read here.
    ReadLook();
}

OneTextShow::~OneTextShow() = default;

std::wstring OneTextShow::Key(CTSTR suffix) const
{
    return prefix_ + suffix;
}

void OneTextShow::ReadLook()
{
    // These defaults match the GetInt and GetHex defaults below, so no element gives the same look
    // as an element with no keys set.
    TextStyle style;
    style.pixelSize = 36;
    style.color = 0xFFDEDE00;
    int scroll = 0;
    int opacity = 100;
    if (data_) {
        style.pixelSize = data_->GetInt(Key(L"fontsize").c_str(), 36);
        scroll = data_->GetInt(Key(L"scrollSpeed").c_str(), 0);
        opacity = data_->GetInt(Key(L"textOpacity").c_str(), 100);
        style.face = data_->GetQString(Key(L"font").c_str(), QStringLiteral("微软雅黑"));
        style.bold = data_->GetInt(Key(L"bold").c_str(), 0) != 0;
        style.italic = data_->GetInt(Key(L"italic").c_str(), 0) != 0;
        style.vertical = data_->GetInt(Key(L"vertical").c_str(), 0) != 0;
        // Stored as an RGB value (possibly with alpha from QColor::rgb()); the text is always drawn
        // opaque and faded by the opacity key instead.
        style.color = data_->GetHex(Key(L"color").c_str(), 0xDEDE00) | 0xFF000000u;
    }
    // Only the style is compared, so scroll speed and opacity changes never force a new raster;
    // they affect drawing alone.
    if (style != style_)
        dirty_ = true;
    style_ = style;
    scrollSpeed_ = std::max(0, scroll);
    opacity_ = std::clamp(opacity, 0, 100);
    // A stopped text snaps back to its start instead of freezing mid-scroll.
    if (scrollSpeed_ == 0)
        scrollOffset_ = 0.0f;
}

void OneTextShow::Rasterise()
{
    if (!dirty_)
        return;
    dirty_ = false;
    const QImage image = OBSRasterizeText(QString::fromStdWString(text_), style_);
    // A null image drops the texture, which makes Render draw nothing and TextWidth and TextHeight
    // report 0.
    if (image.isNull()) {
        texture_.reset();
        return;
    }
    if (texture_)
        texture_->SetQImage(image);
    else
        texture_ = std::make_unique<Texture>(image);
}

void OneTextShow::Preprocess()
{
    Rasterise();
}

void OneTextShow::Tick(float seconds)
{
    if (scrollSpeed_ <= 0 || !texture_)
        return;
    // One scroll cycle is the text width plus two font sizes of gap; e.g. width 300 and size 36
    // give 372 px, and at 60 px/s the offset wraps after 6.2 s.
    const float period = float(texture_->Width()) + float(style_.pixelSize) * 2.0f;
    scrollOffset_ = std::fmod(scrollOffset_ + float(scrollSpeed_) * seconds, period);
}

void OneTextShow::Render(const Vect2& pos, const Vect2& size)
{
    Rasterise();
    if (!texture_ || !GS || opacity_ == 0)
        return;
    const Vect2 natural = GetSize();
    // The scale factors map the reported size onto the placed size; a zero natural size leaves the
    // scale at 1.
    const float sx = natural.x > 0.0f ? size.x / natural.x : 1.0f;
    const float sy = natural.y > 0.0f ? size.y / natural.y : 1.0f;
    const float width = float(texture_->Width()) * sx;
    const float height = float(texture_->Height()) * sy;
    // Opacity percent becomes the sprite alpha on white, so the texture's own colours pass
    // through; e.g. 50 gives 50 * 255 / 100 = 127.
    const DWORD color = (DWORD(opacity_ * 255 / 100) << 24) | 0xFFFFFFu;

    GS->SetScissorRect(pos.x, pos.y, size.x, size.y);
    if (scrollSpeed_ > 0) {
        // The second copy trails the first by one scaled period, so as the first slides off the
        // left edge the second fills in; the scissor clips both to the rectangle.
        const float period = (float(texture_->Width()) + float(style_.pixelSize) * 2.0f) * sx;
        const float x = pos.x - scrollOffset_ * sx;
        GS->DrawSprite(texture_.get(), color, x, pos.y, x + width, pos.y + height);
        GS->DrawSprite(texture_.get(), color, x + period, pos.y, x + period + width, pos.y + height);
    } else {
        GS->DrawSprite(texture_.get(), color, pos.x, pos.y, pos.x + width, pos.y + height);
    }
    GS->ClearScissorRect();
}

Vect2 OneTextShow::GetSize() const
{
    if (data_) {
        const float cx = data_->GetFloat(Key(L"baseSizeCX").c_str(), 0.0f);
        const float cy = data_->GetFloat(Key(L"baseSizeCY").c_str(), 0.0f);
        // Both base keys must be positive; one set alone falls back to the texture size.
        if (cx > 0.0f && cy > 0.0f)
            return Vect2(cx, cy);
    }
    return Vect2(float(TextWidth()), float(TextHeight()));
}

UINT OneTextShow::TextWidth() const
{
    return texture_ ? texture_->Width() : 0u;
}

UINT OneTextShow::TextHeight() const
{
    return texture_ ? texture_->Height() : 0u;
}

void OneTextShow::UpdateSettings()
{
    if (data_) {
        // The current text is the default, so an element without "text" keeps what SetString set.
        const std::wstring text = data_->GetString(L"text", text_.c_str());
        if (text != text_) {
            text_ = text;
            dirty_ = true;
        }
    }
    ReadLook();
}

void OneTextShow::SetString(CTSTR name, CTSTR value)
{
    if (!name)
        return;
    // "text" stays in memory only; every other name goes through the prefixed key and a fresh
    // ReadLook.
    if (std::wstring(name) == L"text") {
        const std::wstring text = value ? value : L"";
        if (text != text_) {
            text_ = text;
            dirty_ = true;
        }
        return;
    }
    if (data_) {
        data_->SetString(Key(name).c_str(), value);
        ReadLook();
    }
}

void OneTextShow::SetInt(CTSTR name, int value)
{
    if (data_ && name) {
        data_->SetInt(Key(name).c_str(), value);
        ReadLook();
    }
}

void OneTextShow::SetFloat(CTSTR name, float value)
{
    if (data_ && name) {
        data_->SetFloat(Key(name).c_str(), value);
        ReadLook();
    }
}

CTSTR OneTextShow::GetString(CTSTR name) const
{
    if (name && std::wstring(name) == L"text")
        return text_.c_str();
    // Other names read the prefixed key; without an element or name the result is null.
    return data_ && name ? data_->GetString(Key(name).c_str()) : nullptr;
}

int OneTextShow::GetInt(CTSTR name) const
{
    return data_ && name ? data_->GetInt(Key(name).c_str()) : 0;
}

void OneTextShow::SaveSettings()
{
    if (data_)
        data_->SetString(L"text", text_.c_str());
}
