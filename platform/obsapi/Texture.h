#pragma once

#include "ObsTypes.h"

#include <QImage>

/// Channel layout of a texture.
enum GSColorFormat {
    GS_UNKNOWNFORMAT = 0,
    GS_ALPHA = 1,
    GS_GRAYSCALE = 2,
    GS_RGB = 3,
    GS_RGBA = 4,
    GS_BGR = 5,
    GS_BGRA = 6,
};

/// Byte layout of pixels handed to Texture::SetImage (rows top to bottom).
enum GSImageFormat {
    GS_IMAGEFORMAT_A8 = 0,
    GS_IMAGEFORMAT_L8 = 1,
    GS_IMAGEFORMAT_RGB = 2,
    GS_IMAGEFORMAT_RGBX = 3,
    GS_IMAGEFORMAT_RGBA = 4, ///< bytes R, G, B, A (straight alpha)
    GS_IMAGEFORMAT_BGR = 5,
    GS_IMAGEFORMAT_BGRX = 6,
    GS_IMAGEFORMAT_BGRA = 7, ///< bytes B, G, R, A (straight alpha)
};

/// A picture the graphics system can draw. Pixels are kept premultiplied (QImage
/// Format_ARGB32_Premultiplied), the canvas format, so drawing is a plain blend. One scaled copy is
/// cached for the last size it was drawn at, so a sprite drawn at a steady size is scaled once.
/// Created by GraphicsSystem (or a text/bitmap object); whoever created it deletes it.
class OBSAPI_EXPORT Texture {
public:
    Texture(UINT width, UINT height, GSColorFormat format);
    explicit Texture(const QImage& image);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    UINT Width() const { return UINT(image_.width()); }
    UINT Height() const { return UINT(image_.height()); }
    GSColorFormat GetFormat() const { return format_; }

    /// Replaces the pixels: Height() rows of `pitch` bytes laid out as `format`, at the texture's
    /// size. False (and nothing changed) for a null pointer or a pitch too short for a row.
    bool SetImage(const void* data, GSImageFormat format, UINT pitch);
    /// Replaces pixels and size from a QImage of any format.
    void SetQImage(const QImage& image);

    const QImage& GetImage() const { return image_; }
    /// The picture at `width` x `height` (smooth scaling), cached until the size or pixels change.
    const QImage& ScaledImage(int width, int height) const;
    /// How often a scaled copy had to be made (each costs a full resample).
    quint64 ScaleCount() const { return scaleCount_; }

private:
    QImage image_;
    GSColorFormat format_;
    mutable QImage scaled_;
    mutable quint64 scaleCount_ = 0;
};
