#pragma once

// Well-formed UTF-8, shared by the POSIX and the Windows text conversion: neither the C library's
// iconv (which passes code points above U+10FFFF and the old 5- and 6-byte forms) nor a code page
// conversion is trusted to refuse what Unicode does not allow.

#include <cstddef>

namespace msc {

/// True when the `length` bytes are well-formed UTF-8 as Unicode defines it (the table of
/// well-formed byte sequences, Unicode 15 section 3.9): no overlong form, no surrogate
/// (U+D800..U+DFFF), nothing above U+10FFFF, no sequence cut short, no stray continuation byte.
inline bool IsWellFormedUtf8(const char* text, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The second byte's range depends on the lead byte; the later ones are 80..BF.
        size_t trail = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
        } else if (lead == 0xE0) {
            trail = 2;
            low = 0xA0; // below: overlong
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            trail = 2;
        } else if (lead == 0xED) {
            trail = 2;
            high = 0x9F; // above: surrogates
        } else if (lead == 0xF0) {
            trail = 3;
            low = 0x90; // below: overlong
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            trail = 3;
        } else if (lead == 0xF4) {
            trail = 3;
            high = 0x8F; // above: past U+10FFFF
        } else {
            return false; // 80..C1 (continuation, overlong 2-byte) and F5..FF (never in UTF-8)
        }
        if (length - i - 1 < trail)
            return false;
        if (s[i + 1] < low || s[i + 1] > high)
            return false;
        for (size_t k = 2; k <= trail; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += trail + 1;
    }
    return true;
}

} // namespace msc
