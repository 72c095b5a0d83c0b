/*
 * Maps a TextLook to and from the keys of an XElement, each key being the plug-in prefix followed
 * by a TextLookKeys suffix. Read takes each missing key from the given defaults, Write stores
 * every field as it is, MeasureFont copies only the fields that affect size, and operator==
 * compares all eight fields.
 */
#include "TextLook.h"

#include "OBSApi.h"

#include <QtGlobal>

#include <string>

using namespace TextLookKeys;

namespace {

std::wstring Key(const wchar_t* prefix, const wchar_t* suffix)
{
    // A null prefix yields the bare suffix: Key(nullptr, kFont) is L"font", and Key(L"thankery_",
    // kFont) is L"thankery_font". The c_str() of this temporary stays valid only until the end of
    // the calling expression.
    return std::wstring(prefix ? prefix : L"") + suffix;
}

} // namespace

TextLook TextLook::Read(const XElement* data, const wchar_t* prefix, const TextLook& defaults)
{
    // The defaults come back untouched, so their opacity is not clamped on this path.
    if (!data)
        return defaults;
    TextLook look;
    look.fontSize = data->GetInt(Key(prefix, kFontSize).c_str(), defaults.fontSize);
    look.scrollSpeed = data->GetInt(Key(prefix, kScrollSpeed).c_str(), defaults.scrollSpeed);
    // Only opacity is clamped: a stored 150 reads as 100 and -5 as 0, while fontSize is not held
    // to the dialog range.
    look.textOpacity = qBound(0, data->GetInt(Key(prefix, kTextOpacity).c_str(), defaults.textOpacity), 100);
    look.font = data->GetQString(Key(prefix, kFont).c_str(), defaults.font);
    // Flags are stored as ints, and any nonzero value, such as 2, reads as true.
    look.bold = data->GetInt(Key(prefix, kBold).c_str(), defaults.bold ? 1 : 0) != 0;
    look.italic = data->GetInt(Key(prefix, kItalic).c_str(), defaults.italic ? 1 : 0) != 0;
    look.vertical = data->GetInt(Key(prefix, kVertical).c_str(), defaults.vertical ? 1 : 0) != 0;
    // The colour goes through the hex key with all 32 bits, alpha included.
    look.color = QRgb(data->GetHex(Key(prefix, kColor).c_str(), DWORD(defaults.color)));
    return look;
}

TextLook TextLook::Read(const XElement* data, const wchar_t* prefix)
{
    return Read(data, prefix, TextLook());
}

void TextLook::Write(XElement* data, const wchar_t* prefix) const
{
    // Nothing is clamped on write, so an out-of-range opacity is stored and only corrected on the
    // next Read.
    data->SetInt(Key(prefix, kFontSize).c_str(), fontSize);
    data->SetInt(Key(prefix, kScrollSpeed).c_str(), scrollSpeed);
    data->SetInt(Key(prefix, kTextOpacity).c_str(), textOpacity);
    data->SetQString(Key(prefix, kFont).c_str(), font);
    data->SetInt(Key(prefix, kBold).c_str(), bold ? 1 : 0);
    data->SetInt(Key(prefix, kItalic).c_str(), italic ? 1 : 0);
    data->SetInt(Key(prefix, kVertical).c_str(), vertical ? 1 : 0);
    data->SetHex(Key(prefix, kColor).c_str(), DWORD(color));
}

TextMeasureFont TextLook::MeasureFont() const
{
    TextMeasureFont measure;
    // Colour, opacity and scroll speed do not change the measured size, so they are left out.
    measure.family = font;
    measure.pixelSize = fontSize;
    measure.bold = bold;
    measure.italic = italic;
    measure.vertical = vertical;
    return measure;
}

bool TextLook::operator==(const TextLook& other) const
{
    // Font names compare exactly, and colours compare including their alpha bits.
    return fontSize == other.fontSize && scrollSpeed == other.scrollSpeed && textOpacity == other.textOpacity
           && font == other.font && bold == other.bold && italic == other.italic && vertical == other.vertical
           && color == other.color;
}
