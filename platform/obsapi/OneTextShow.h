#pragma once

#include "ImageSource.h"
#include "TextRaster.h"

#include <memory>
#include <string>

class Texture;
class XElement;

/// A whole text source: its look comes from keys of a settings element named prefix + suffix:
///   "fontsize" (int, 36), "scrollSpeed" (int px/s, 0 = still), "textOpacity" (int percent, 100),
///   "font" (string, "微软雅黑"), "bold", "italic", "vertical" (int 0/1), "color" (hex RGB, 0xDEDE00),
///   "baseSizeCX" / "baseSizeCY" (float, the size it reports when set);
/// and its text from the unprefixed key "text". The text is rasterised when it or the look changes
/// (Preprocess, or the next Render), never per frame.
class OBSAPI_EXPORT OneTextShow : public ImageSource {
public:
    /// `data` is not owned and must outlive the object.
    OneTextShow(CTSTR prefix, XElement* data);
    ~OneTextShow() override;

    void Preprocess() override;
    void Tick(float seconds) override;
    /// Draws the text into the rectangle: scaled by size / GetSize(), clipped to the rectangle, and
    /// scrolling leftwards when a scroll speed is set.
    void Render(const Vect2& pos, const Vect2& size) override;
    /// The base size keys when both are set, else the text's own size.
    Vect2 GetSize() const override;
    /// Re-reads the look (and the text) from the element.
    void UpdateSettings() override;

    /// "text" sets the shown text (kept in memory until SaveSettings); any other name is written to
    /// the element as prefix + name and the look re-read.
    void SetString(CTSTR name, CTSTR value) override;
    void SetInt(CTSTR name, int value) override;
    void SetFloat(CTSTR name, float value) override;
    CTSTR GetString(CTSTR name) const override;
    int GetInt(CTSTR name) const override;

    /// Writes the shown text to the element's "text".
    void SaveSettings();

    const TextStyle& Style() const { return style_; }
    int ScrollSpeed() const { return scrollSpeed_; }
    int Opacity() const { return opacity_; }
    UINT TextWidth() const;
    UINT TextHeight() const;

private:
    std::wstring Key(CTSTR suffix) const;
    void ReadLook();
    void Rasterise();

    std::wstring prefix_;
    XElement* data_;
    std::wstring text_;
    TextStyle style_;
    int scrollSpeed_ = 0;
    int opacity_ = 100;
    float scrollOffset_ = 0.0f;
    bool dirty_ = true;
    std::unique_ptr<Texture> texture_;
};
