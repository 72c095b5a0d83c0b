#include "CCMD5.h"

#include "CMD5.h"

#include <cstring>

CCMD5::CCMD5()
{
    std::memset(data_, 0, sizeof data_);
}

CCMD5::CCMD5(unsigned long* words)
{
    std::memcpy(data_, words, sizeof data_);
}

// Reads one pair of characters per byte. Within a pair a leading "0X" is skipped, then 0-9 and a-f are
// accumulated as hex digits and the first other character ends the pair's value ("5A" gives 5, "A5"
// gives 0). Parsing stops at the end of the text, so a short text never reads past its terminator.
CCMD5::CCMD5(const char* hex)
{
    std::memset(data_, 0, sizeof data_);
    if (!hex || !*hex)
        return;
    const size_t length = std::strlen(hex);
    for (size_t byte = 0; byte < 16; ++byte) {
        const size_t start = byte * 2;
        if (start >= length)
            break;
        const char* p = hex + start;
        const char* end = hex + (start + 2 <= length ? start + 2 : length);
        if (p + 1 < end && p[0] == '0' && p[1] == 'X')
            p += 2;
        unsigned value = 0;
        for (; p < end; ++p) {
            const char c = *p;
            if (c >= '0' && c <= '9')
                value = value * 16 + unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                value = value * 16 + unsigned(c - 'a' + 10);
            else
                break;
        }
        data_[byte] = static_cast<unsigned char>(value);
    }
}

void CCMD5::GenerateMD5(unsigned char* data, int length)
{
    CMD5 engine;
    CMD5::MD5_CTX ctx;
    engine.MD5Init(&ctx);
    engine.MD5Update(&ctx, data, length > 0 ? static_cast<unsigned int>(length) : 0u);
    engine.MD5Final(data_, &ctx);
}

std::string CCMD5::ToString()
{
    return Md5DigestToHex(data_);
}

bool CCMD5::operator==(CCMD5 other)
{
    return std::memcmp(data_, other.data_, sizeof data_) == 0;
}

CCMD5 CCMD5::operator+(CCMD5 other)
{
    CCMD5 result;
    for (int i = 0; i < 16; ++i)
        result.data_[i] = data_[i] ^ other.data_[i];
    return result;
}
