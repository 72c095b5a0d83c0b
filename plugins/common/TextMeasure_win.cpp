// Text measuring with GDI+, as the overlays measure on Windows: a font made from a LOGFONT (height =
// pixel size, weight 700 when bold, italic flag, face name), a string format cloned from the generic
// typographic one with flags 0x804 (0x807 when vertical) and word trimming (2), and
// Graphics::MeasureString on a screen-compatible device context.
#include "TextMeasure.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <memory>

namespace {

/// GDI+ is started once per process, the first time something is measured.
bool EnsureGdiplus()
{
    static ULONG_PTR token = 0;
    static bool started = [] {
        Gdiplus::GdiplusStartupInput input;
        return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    return started;
}

constexpr INT kHorizontalFlags = 0x804; // measure trailing spaces | no fit black box
constexpr INT kVerticalFlags = 0x807;   // the same | vertical | right to left

} // namespace

bool MeasureTextRaw(const QString& text, const TextMeasureFont& font, QSizeF* size)
{
    if (font.family.trimmed().isEmpty() || font.pixelSize <= 0 || !EnsureGdiplus())
        return false;
    HDC dc = ::GetDC(nullptr);
    if (!dc)
        return false;
    bool ok = false;
    {
        LOGFONTW logfont = {};
        logfont.lfHeight = font.pixelSize;
        logfont.lfWeight = font.bold ? FW_BOLD : 0;
        logfont.lfItalic = font.italic ? TRUE : FALSE;
        const std::wstring face = font.family.left(kTextMeasureMaxFace).toStdWString();
        std::copy(face.begin(), face.end(), logfont.lfFaceName);
        Gdiplus::Font gdiFont(dc, &logfont);
        if (gdiFont.IsAvailable() && gdiFont.GetLastStatus() == Gdiplus::Ok) {
            std::unique_ptr<Gdiplus::StringFormat> format(Gdiplus::StringFormat::GenericTypographic()->Clone());
            format->SetFormatFlags(font.vertical ? kVerticalFlags : kHorizontalFlags);
            format->SetTrimming(Gdiplus::StringTrimmingWord);
            Gdiplus::Graphics graphics(dc);
            const std::wstring wide = text.toStdWString();
            Gdiplus::RectF box;
            if (graphics.MeasureString(wide.c_str(), INT(wide.size()), &gdiFont, Gdiplus::PointF(0, 0), format.get(),
                    &box) == Gdiplus::Ok) {
                *size = QSizeF(box.Width, box.Height);
                ok = true;
            }
        }
    }
    ::ReleaseDC(nullptr, dc);
    return ok;
}
