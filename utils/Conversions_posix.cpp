// Encoding conversions through Qt's codecs: the local code page is the locale's codec.
#include "Conversions.h"

#include <QString>
#include <QTextCodec>

#include <stdexcept>

namespace {

// Turns bytes into wide text with `codec`, throwing rather than returning a partial result.
std::wstring decode(QTextCodec* codec, const std::string& text, const char* invalidMessage)
{
    if (!codec)
        throw std::runtime_error("Error in conversion.");
    // Invalid bytes become nulls and are counted in `state`; IgnoreHeader keeps the codec from
    // adding or consuming a byte-order mark.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull | QTextCodec::IgnoreHeader);
    const QString decoded = codec->toUnicode(text.data(), int(text.size()), &state);
    // remainingChars counts a sequence cut off at the end of the input, such as a lone 0xC3 as the
    // last byte of UTF-8, so truncated input throws as well.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw std::runtime_error(invalidMessage);
    return decoded.toStdWString();
}

std::string encode(QTextCodec* codec, const std::wstring& text)
{
    if (!codec)
        throw std::runtime_error("Error in conversion.");
    for (wchar_t c : text) {
        // Lone surrogates and values past U+10FFFF have no translation in any code page.
        const unsigned long u = static_cast<unsigned long>(c);
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            throw std::runtime_error("Error in conversion.");
    }
    // fromStdWString reads the units as UTF-32 or UTF-16, depending on the size of wchar_t.
    const QString s = QString::fromStdWString(text);
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull | QTextCodec::IgnoreHeader);
    const QByteArray out = codec->fromUnicode(s.constData(), s.size(), &state);
    // A character that the target code page cannot represent is counted here, so it throws instead
    // of being replaced.
    if (state.invalidChars > 0)
        throw std::runtime_error("Error in conversion.");
    return std::string(out.constData(), size_t(out.size()));
}

} // namespace

std::wstring Acsii2Unicode(const std::string& text)
{
    // Undecodable local bytes also report "Invalid UTF-8 sequence.", the decoding message that the
    // header lists.
    return decode(QTextCodec::codecForLocale(), text, "Invalid UTF-8 sequence.");
}

std::string Unicode2Acsii(const std::wstring& text)
{
    return encode(QTextCodec::codecForLocale(), text);
}

std::wstring Utf82Unicode(const std::string& text)
{
    return decode(QTextCodec::codecForName("UTF-8"), text, "Invalid UTF-8 sequence.");
}

std::string Unicode2Utf8(const std::wstring& text)
{
    return encode(QTextCodec::codecForName("UTF-8"), text);
}
