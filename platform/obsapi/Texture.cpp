/*
 * Keeps a texture's pixels as one premultiplied ARGB32 QImage, whatever layout they arrived in.
 * SetImage wraps caller memory in a QImage of the matching Qt layout at the texture's current size
 * and converts it into an owned copy. SetQImage converts any QImage and takes its size.
 * ScaledImage returns the image itself at native size, otherwise a single cached resample rebuilt
 * only when the requested size changes. Both pixel setters reset that cache so a stale scaled copy
 * is never returned.
 */
#include "Texture.h"
#include "ObsLog_p.h"

namespace {

// Unknown formats, and the BGR-ordered 32-bit ones on big-endian builds, give Format_Invalid with
// 0 bytes per pixel, which SetImage rejects.
QImage::Format QtFormatOf(GSImageFormat format, int* bytesPerPixel)
{
    switch (format) {
    case GS_IMAGEFORMAT_A8: *bytesPerPixel = 1; return QImage::Format_Alpha8;
    case GS_IMAGEFORMAT_L8: *bytesPerPixel = 1; return QImage::Format_Grayscale8;
    case GS_IMAGEFORMAT_RGB: *bytesPerPixel = 3; return QImage::Format_RGB888;
    case GS_IMAGEFORMAT_RGBX: *bytesPerPixel = 4; return QImage::Format_RGBX8888;
    case GS_IMAGEFORMAT_RGBA: *bytesPerPixel = 4; return QImage::Format_RGBA8888;
    case GS_IMAGEFORMAT_BGR: *bytesPerPixel = 3; return QImage::Format_BGR888;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // Bytes B, G, R, A are the native 32-bit ARGB value on a little-endian machine.
    case GS_IMAGEFORMAT_BGRX: *bytesPerPixel = 4; return QImage::Format_RGB32;
    case GS_IMAGEFORMAT_BGRA: *bytesPerPixel = 4; return QImage::Format_ARGB32;
#else
    case GS_IMAGEFORMAT_BGRX:
    case GS_IMAGEFORMAT_BGRA: break;
#endif
    }
    *bytesPerPixel = 0;
    return QImage::Format_Invalid;
}

} // namespace

// format_ is only stored for GetFormat. The pixel storage is premultiplied ARGB32 regardless of
// it.
Texture::Texture(UINT width, UINT height, GSColorFormat format)
    : image_(int(width), int(height), QImage::Format_ARGB32_Premultiplied)
    , format_(format)
{
    image_.fill(Qt::transparent);
}

Texture::Texture(const QImage& image)
    : format_(GS_BGRA)
{
    SetQImage(image);
}

Texture::~Texture() = default;

bool Texture::SetImage(const void* data, GSImageFormat format, UINT pitch)
{
    int bytesPerPixel = 0;
    const QImage::Format qtFormat = QtFormatOf(format, &bytesPerPixel);
    // A row must hold Width() pixels. For example, RGB at width 100 needs a pitch of at least 300.
    // The row count is taken from the current Height(), so data must span that many rows.
    if (!data || qtFormat == QImage::Format_Invalid || pitch < UINT(bytesPerPixel) * Width()) {
        ObsLogFailure("Texture::SetImage rejected pixels (format %d, pitch %u, width %u)", int(format), pitch,
            Width());
        return false;
    }
    // This QImage does not own `data`. It only reads it during the conversion on the next line.
    const QImage wrapped(static_cast<const uchar*>(data), image_.width(), image_.height(), int(pitch), qtFormat);
    // convertToFormat copies because the wrapped format never is the premultiplied one.
    image_ = wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // New pixels invalidate the scaled copy.
    scaled_ = QImage();
    return true;
}

void Texture::SetQImage(const QImage& image)
{
    image_ = image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    scaled_ = QImage();
}

const QImage& Texture::ScaledImage(int width, int height) const
{
    // At native size no copy is made and scaleCount_ is not touched.
    if (width == image_.width() && height == image_.height())
        return image_;
    // Only one size is cached. A 64x64 texture drawn at 32x32 repeatedly is scaled once, but
    // alternating between two sizes resamples on every call.
    if (scaled_.width() != width || scaled_.height() != height) {
        scaled_ = image_.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ++scaleCount_;
    }
    return scaled_;
}
