/*
 * Loads a picture file through QImageReader into one texture per frame and steps through the
 * frames by elapsed time. Init must run after SetPath, and it discards earlier frames and the
 * playback position. Tick and GetTexture then share current_ and elapsedMs_, which holds the time
 * already spent in the current frame.
 */
#include "BitmapImage.h"
#include "ObsLog_p.h"

#include "HostPaths.h"
#include "Texture.h"

#include <QImageReader>

struct BitmapImage::Frame {
    std::unique_ptr<Texture> texture;
    int delayMs = 0;
};

BitmapImage::BitmapImage() = default;
BitmapImage::~BitmapImage() = default;

void BitmapImage::SetPath(CTSTR path)
{
    path_ = FromWide(path);
}

bool BitmapImage::Init()
{
    frames_.clear();
    current_ = 0;
    elapsedMs_ = 0.0f;
    // The relative path is resolved against the host's data folder.
    QImageReader reader(HostPaths::Data(path_));
    // Bounded: a broken file claiming endless frames stops at this many.
    constexpr int kMaxFrames = 2000;
    while (int(frames_.size()) < kMaxFrames) {
        const QImage image = reader.read();
        if (image.isNull())
            break;
        Frame frame;
        frame.texture = std::make_unique<Texture>(image);
        // Browsers treat very short GIF delays as 100 ms; so does this.
        const int delay = reader.nextImageDelay();
        frame.delayMs = delay <= 10 ? 100 : delay;
        frames_.push_back(std::move(frame));
        // A still format, or a file with nothing left to read, ends the loop after the frame just
        // read instead of waiting for a null image.
        if (!reader.supportsAnimation() || !reader.canRead())
            break;
    }
    if (frames_.empty()) {
        ObsLogFailure("BitmapImage::Init cannot load %s: %s", qUtf8Printable(path_),
            qUtf8Printable(reader.errorString()));
        return false;
    }
    return true;
}

void BitmapImage::Tick(float seconds)
{
    // A still picture has nothing to advance.
    if (frames_.size() < 2)
        return;
    // Example: with 100 ms frames and 250 ms accumulated, the loop below advances two frames and
    // keeps 50 ms.
    elapsedMs_ += seconds * 1000.0f;
    // Bounded by the frame count per call, so a huge step cannot spin.
    for (size_t guard = 0; guard < frames_.size() && elapsedMs_ >= float(frames_[current_].delayMs); ++guard) {
        elapsedMs_ -= float(frames_[current_].delayMs);
        current_ = (current_ + 1) % frames_.size();
    }
    // If the guard stopped the loop while time was still owed, the leftover is dropped so that
    // later calls do not keep catching up.
    if (elapsedMs_ >= float(frames_[current_].delayMs))
        elapsedMs_ = 0.0f;
}

Vect2 BitmapImage::GetSize() const
{
    if (frames_.empty())
        return Vect2();
    const Texture* texture = frames_.front().texture.get();
    return Vect2(float(texture->Width()), float(texture->Height()));
}

Texture* BitmapImage::GetTexture() const
{
    return frames_.empty() ? nullptr : frames_[current_].texture.get();
}

UINT BitmapImage::NumFrames() const
{
    return UINT(frames_.size());
}
