#pragma once

#include "ObsTypes.h"

#include <memory>
#include <vector>

class Texture;

/// A picture from a file, animated (GIF and other multi-frame formats) or not. Every frame is turned
/// into a texture once, at Init; Tick only picks the frame for the elapsed time.
class OBSAPI_EXPORT BitmapImage {
public:
    BitmapImage();
    ~BitmapImage();
    BitmapImage(const BitmapImage&) = delete;
    BitmapImage& operator=(const BitmapImage&) = delete;

    void SetPath(CTSTR path);
    /// Loads the file; false (and no texture) when it cannot be read.
    bool Init();
    /// Advances the animation by `seconds`.
    void Tick(float seconds);
    /// Pixel size of the picture ((0, 0) before a successful Init).
    Vect2 GetSize() const;
    /// The current frame; owned by this object, null before a successful Init.
    Texture* GetTexture() const;
    UINT NumFrames() const;

private:
    struct Frame;
    QString path_;
    std::vector<Frame> frames_;
    size_t current_ = 0;
    float elapsedMs_ = 0.0f;
};
