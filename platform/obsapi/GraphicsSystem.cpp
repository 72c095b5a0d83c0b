/*
 * Implements the software renderer. Textures are loaded or built as Texture objects that the
 * caller owns. Every sprite goes through Draw, which scales the whole texture once, cuts out the
 * requested part and blends it onto the canvas, using the colour's alpha as opacity. A painter
 * opened by BeginFrame, and closed by EndFrame, ResizeCanvas or the destructor, serves every draw
 * of a frame. The scissor state is stored apart from that painter, so a draw outside a frame can
 * reapply the clip to its short-lived painter. GS stays null until the host assigns it.
 */
#include "GraphicsSystem.h"
#include "HostPaths.h"
#include "ObsLog_p.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

GraphicsSystem* GS = nullptr;

GraphicsSystem::GraphicsSystem(UINT width, UINT height)
    : canvas_(int(width), int(height), QImage::Format_ARGB32_Premultiplied)
{
    canvas_.fill(Qt::transparent);
}

GraphicsSystem::~GraphicsSystem()
{
    if (framePainter_)
        framePainter_->end();
}

Texture* GraphicsSystem::LoadTexture(CTSTR path, bool buildMipMaps)
{
    (void)buildMipMaps;
    const QString file = HostPaths::Data(path);
    QImageReader reader(file);
    const QImage image = reader.read();
    if (image.isNull()) {
        ObsLogFailure("GraphicsSystem::LoadTexture cannot load %s: %s", qUtf8Printable(file),
            qUtf8Printable(reader.errorString()));
        return nullptr;
    }
    return new Texture(image);
}

Texture* GraphicsSystem::CreateTexture(UINT width, UINT height, GSColorFormat format, const void* data,
    bool buildMipMaps, bool isStatic)
{
    (void)buildMipMaps;
    (void)isStatic;
    auto* texture = new Texture(width, height, format);
    if (data) {
        GSImageFormat layout = GS_IMAGEFORMAT_BGRA;
        // The row pitch assumes tightly packed rows: 4 bytes per pixel, or 1 for alpha and
        // grayscale; a 100-pixel GS_ALPHA row is then 100 bytes.
        UINT bytes = 4;
        switch (format) {
        case GS_ALPHA: layout = GS_IMAGEFORMAT_A8; bytes = 1; break;
        case GS_GRAYSCALE: layout = GS_IMAGEFORMAT_L8; bytes = 1; break;
        case GS_RGB: layout = GS_IMAGEFORMAT_RGBX; break;
        case GS_RGBA: layout = GS_IMAGEFORMAT_RGBA; break;
        case GS_BGR: layout = GS_IMAGEFORMAT_BGRX; break;
        // Any other format is passed on as BGRA with 4 bytes per pixel.
        default: break;
        }
        texture->SetImage(data, layout, width * bytes);
    }
    return texture;
}

Texture* GraphicsSystem::CreateTextureFromImage(const QImage& image)
{
    return new Texture(image);
}

void GraphicsSystem::DrawSprite(Texture* texture, DWORD color, float x, float y, float x2, float y2)
{
    Draw(texture, color, x, y, x2, y2, 0.0f, 0.0f, 1.0f, 1.0f);
}

void GraphicsSystem::DrawSpritePart(Texture* texture, DWORD color, float x, float y, float x2, float y2, float u,
    float v, float u2, float v2)
{
    Draw(texture, color, x, y, x2, y2, u, v, u2, v2);
}

void GraphicsSystem::SetScissorRect(float x, float y, float width, float height)
{
    scissor_ = true;
    scissorRect_[0] = x;
    scissorRect_[1] = y;
    scissorRect_[2] = width;
    scissorRect_[3] = height;
    // Inside a frame the clip applies at once; outside a frame, Draw applies the stored rectangle.
    if (framePainter_)
        framePainter_->setClipRect(QRectF(x, y, width, height));
}

void GraphicsSystem::ClearScissorRect()
{
    scissor_ = false;
    if (framePainter_)
        framePainter_->setClipping(false);
}

void GraphicsSystem::BeginFrame(DWORD clearColor)
{
    // The previous frame's painter is ended first, so the canvas is not filled while it is still
    // being painted on.
    if (framePainter_)
        framePainter_->end();
    framePainter_.reset();
    canvas_.fill(QColor::fromRgba(clearColor));
    framePainter_ = std::make_unique<QPainter>(&canvas_);
    scissor_ = false;
}

void GraphicsSystem::EndFrame()
{
    if (framePainter_)
        framePainter_->end();
    framePainter_.reset();
}

void GraphicsSystem::ResizeCanvas(UINT width, UINT height)
{
    // The painter is ended before the image it paints on is replaced; drawing resumes at the next
    // BeginFrame or with short-lived painters.
    EndFrame();
    canvas_ = QImage(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    canvas_.fill(Qt::transparent);
}

void GraphicsSystem::Draw(Texture* texture, DWORD color, float x, float y, float x2, float y2, float u, float v,
    float u2, float v2)
{
    // An alpha of 0 is fully transparent, so nothing is drawn.
    const int alpha = int(color >> 24);
    if (!texture || texture->Width() == 0 || texture->Height() == 0 || alpha == 0)
        return;
    const float left = std::min(x, x2), top = std::min(y, y2);
    const float width = std::fabs(x2 - x), height = std::fabs(y2 - y);
    const float uSpan = std::fabs(u2 - u), vSpan = std::fabs(v2 - v);
    if (width < 0.5f || height < 0.5f || uSpan <= 0.0f || vSpan <= 0.0f)
        return;

    // The whole texture at the scale this part is drawn at; scaled once and cached by the texture,
    // so a sprite of steady size costs one blend per frame.
    const int fullWidth = std::max(1, int(std::lround(width / uSpan)));
    const int fullHeight = std::max(1, int(std::lround(height / vSpan)));
    const QImage& image = texture->ScaledImage(fullWidth, fullHeight);
    // Example: drawing u from 0.5 to 1 into a 64 px wide rectangle scales the texture to 128 px,
    // so the source rectangle starts at x 64 and is 64 px wide.
    const QRect source(int(std::lround(std::min(u, u2) * fullWidth)), int(std::lround(std::min(v, v2) * fullHeight)),
        int(std::lround(width)), int(std::lround(height)));

    std::unique_ptr<QPainter> shortLived;
    QPainter* painter = framePainter_.get();
    // Outside a frame, the stored scissor is reapplied, because the short-lived painter starts
    // without a clip.
    if (!painter) {
        shortLived = std::make_unique<QPainter>(&canvas_);
        painter = shortLived.get();
        if (scissor_)
            painter->setClipRect(QRectF(scissorRect_[0], scissorRect_[1], scissorRect_[2], scissorRect_[3]));
    }
    // Opacity is set on every draw, because the frame painter keeps the value from the previous
    // sprite.
    painter->setOpacity(alpha / 255.0);
    painter->drawImage(QPoint(int(std::lround(left)), int(std::lround(top))), image, source);
    ++drawCount_;
}
