/*
 * Draws the vote overlay from four images and a set of texts whose positions are fixed in the
 * background's pixel space. The constructor loads the images and lays out the four rows, and the
 * setters change a text only when it differs. Render scales every position and size by the ratio
 * of the target rectangle to the background's own size. Everything is drawn in one colour, whose
 * alpha is the opacity.
 */
#include "VoteRenderer.h"

#include "PollmarkKeys.h"

namespace {

Texture* Load(CTSTR path)
{
    // Without a graphics system no texture is loaded, so every image stays null and is skipped
    // when drawing.
    return GS ? GS->LoadTexture(path) : nullptr;
}

// Texture geometry in background pixels.
const Vect2 kTitlePos(66, 102);
const float kStatusCentreX = 174, kStatusY = 428;
const float kSecondsRightX = 196, kSecondsY = 382;

} // namespace

VoteRenderer::VoteRenderer()
    : back_(Load(PollmarkKeys::kBackImage))
    , track_(Load(PollmarkKeys::kTrackImage))
    , blue_(Load(PollmarkKeys::kBlueBarImage))
    , orange_(Load(PollmarkKeys::kOrangeBarImage))
{
    title_.SetFontSize(14);
    title_.SetColor(0xFF333333);
    title_.UpdateTexture();
    status_.SetFontSize(12);
    status_.SetColor(0xFFBD3A26);
    status_.SetText(L"投票已结束");
    status_.UpdateTexture();
    seconds_.SetFontSize(26);
    seconds_.SetFont(L"宋体");
    seconds_.SetBold(true);
    seconds_.SetColor(0xFF2E9ECA);
    seconds_.SetText(L"0");
    seconds_.UpdateTexture();

    // Every bar takes the track image's size; without a track the bars are zero-sized and draw
    // nothing visible.
    const Vect2 barSize = track_ ? Vect2(float(track_->Width()), float(track_->Height())) : Vect2();
    for (int n = 1; n <= 4; ++n) {
        // The rows are 54 background pixels apart: row 1 has its label at y 146, its bar at 172
        // and its percent at 169, and row 4 has them at 308, 334 and 331.
        const float step = 54.0f * float(n - 1);
        rows_[n] = std::make_unique<VoteOptionItem>(n, Vect2(20, 146 + step), Vect2(20, 172 + step),
            Vect2(296, 169 + step), barSize);
    }
}

VoteRenderer::~VoteRenderer() = default;

void VoteRenderer::SetTitle(const QString& title)
{
    const std::wstring text = title.toStdWString();
    if (text == title_.GetText())
        return;
    title_.SetText(text.c_str());
    title_.UpdateTexture();
}

void VoteRenderer::SetStatus(const QString& status)
{
    const std::wstring text = status.toStdWString();
    if (text == status_.GetText())
        return;
    status_.SetText(text.c_str());
    status_.UpdateTexture();
}

bool VoteRenderer::SetSeconds(const QString& seconds)
{
    const std::wstring text = seconds.toStdWString();
    if (text == seconds_.GetText())
        return false;
    seconds_.SetText(text.c_str());
    seconds_.UpdateTexture();
    return true;
}

Vect2 VoteRenderer::BackgroundSize() const
{
    return back_ ? Vect2(float(back_->Width()), float(back_->Height())) : Vect2();
}

void VoteRenderer::Render(const Vect2& pos, const Vect2& size, DWORD colour)
{
    // Nothing is drawn without a graphics system.
    if (!GS)
        return;
    const Vect2 natural = BackgroundSize();
    // Without a background the scale stays 1, so positions are used as raw pixels. With a
    // background 400 px wide drawn 200 wide, sx is 0.5 and every x offset and text width is
    // halved.
    const float sx = natural.x > 0.0f ? size.x / natural.x : 1.0f;
    const float sy = natural.y > 0.0f ? size.y / natural.y : 1.0f;
    auto drawText = [&](SimpleTextShow& text, float x, float y) {
        text.Render(colour, pos.x + x * sx, pos.y + y * sy, float(text.TextWidth()) * sx,
            float(text.TextHeight()) * sy);
    };

    if (back_)
        GS->DrawSprite(back_.get(), colour, pos.x, pos.y, pos.x + size.x, pos.y + size.y);
    drawText(title_, kTitlePos.x, kTitlePos.y);
    // std::map iterates in key order, so the rows are drawn 1 to 4. Rows not marked visible are
    // skipped whole.
    for (auto& entry : rows_) {
        VoteOptionItem& row = *entry.second;
        if (!row.visible)
            continue;
        drawText(row.Label(), row.LabelPos().x, row.LabelPos().y);
        const float x = pos.x + row.BarPos().x * sx;
        const float y = pos.y + row.BarPos().y * sy;
        const float w = row.BarSize().x * sx;
        const float h = row.BarSize().y * sy;
        if (track_)
            GS->DrawSprite(track_.get(), colour, x, y, x + w, y + h);
        Texture* bar = row.Leading() ? orange_.get() : blue_.get();
        // Only the left `ratio` part of the bar image is drawn, with texture u from 0 to ratio, so
        // the image is cropped rather than squeezed. A leading answer gets the orange image and
        // any other the blue one.
        if (bar && row.Ratio() > 0.0f)
            GS->DrawSpritePart(bar, colour, x, y, x + w * row.Ratio(), y + h, 0.0f, 0.0f, row.Ratio(), 1.0f);
        drawText(row.Percent(), row.PercentPos().x, row.PercentPos().y);
    }
    // The status text is centred on x 174 and the seconds text is right-aligned at x 196. Both are
    // measured in unscaled text pixels and then scaled by drawText.
    drawText(status_, kStatusCentreX - float(status_.TextWidth()) / 2.0f, kStatusY);
    drawText(seconds_, kSecondsRightX - float(seconds_.TextWidth()), kSecondsY);
}
