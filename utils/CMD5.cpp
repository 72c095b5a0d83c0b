/*
 * Computes MD5 digests three ways: through Qt's QCryptographicHash in GetMD5, and through the CMD5
 * engine written out here, which GetStringMD5 and GetFileMD5 drive over text or a file. The engine
 * runs in a fixed order: MD5Init sets up an MD5_CTX, MD5Update is called any number of times to
 * feed bytes, and MD5Final pads the input, writes the 16-byte digest and wipes the context.
 * Md5DigestToHex turns such a digest into the 32 lowercase hex characters both text-returning
 * methods give back.
 */
#include "CMD5.h"

#include <QCryptographicHash>

#include <cstdio>
#include <cstring>
#include <memory>

QByteArray GetMD5(QByteArray data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// Writes two characters per byte, high nibble first, so the byte 0x5a becomes "5a" and the text
// always has 32 characters.
std::string Md5DigestToHex(const unsigned char digest[16])
{
    static const char kHex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        out[size_t(2 * i)] = kHex[digest[i] >> 4];
        out[size_t(2 * i + 1)] = kHex[digest[i] & 0x0f];
    }
    return out;
}

namespace {

// Holds 0x80 and then 63 zero bytes; MD5Final feeds between 1 and 64 bytes of it as padding.
constexpr unsigned char kPadding[64] = {0x80};

// The steps below only use shift counts from 4 to 23, so x >> (32 - n) never shifts by the full 32
// bits.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

#define MD5_STEP(f, a, b, c, d, x, s, ac) \
    a = b + rotl(a + f(b, c, d) + (x) + uint32_t(ac), s)

} // namespace

void CMD5::MD5Init(MD5_CTX* context)
{
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void CMD5::MD5Update(MD5_CTX* context, unsigned char* input, unsigned int inputLen)
{
    // count holds the total input length in bits across two words; index is the number of bytes
    // already waiting in buffer (the byte count mod 64).
    unsigned int index = (context->count[0] >> 3) & 0x3F;
    // If adding the new bits wraps the low word, the sum ends up smaller than what was added, so
    // the carry goes into the high word; the >> 29 line adds the bits of inputLen that the << 3
    // pushed out.
    if ((context->count[0] += (uint32_t(inputLen) << 3)) < (uint32_t(inputLen) << 3))
        context->count[1]++;
    context->count[1] += (uint32_t(inputLen) >> 29);

    const unsigned int partLen = 64 - index;
    unsigned int i = 0;
    // Example: 10 bytes buffered and 100 arriving gives partLen 54; the buffer is filled and
    // hashed, the loop runs no whole block because 54 + 63 is not below 100, and the last 46 bytes
    // wait at buffer[0].
    if (inputLen >= partLen) {
        MD5_memcpy(&context->buffer[index], input, partLen);
        MD5Transform(context->state, context->buffer);
        for (i = partLen; i + 63 < inputLen; i += 64)
            MD5Transform(context->state, &input[i]);
        index = 0;
    }
    MD5_memcpy(&context->buffer[index], &input[i], inputLen - i);
}

void CMD5::MD5Final(unsigned char digest[16], MD5_CTX* context)
{
    unsigned char bits[8];
    // The bit count is captured before padding, because the MD5Update calls below also raise
    // count.
    Encode(bits, context->count, 8);
    const unsigned int index = (context->count[0] >> 3) & 0x3f;
    // Pads so the length reaches 56 mod 64, leaving room for the 8 length bytes; for example,
    // index 60 gives 60 bytes of padding, so 60 + 60 + 8 = 128 ends the last block exactly.
    const unsigned int padLen = (index < 56) ? (56 - index) : (120 - index);
    MD5Update(context, const_cast<unsigned char*>(kPadding), padLen);
    MD5Update(context, bits, 8);
    Encode(digest, context->state, 16);
    // The context is zeroed, so it needs MD5Init again before any further use.
    MD5_memset(reinterpret_cast<unsigned char*>(context), 0, sizeof(*context));
}

// Mixes one 64-byte block into state in four rounds of sixteen steps; each step rotates the roles
// of a, b, c and d, and the results are added onto the incoming state at the end.
void CMD5::MD5Transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], x[16];
    Decode(x, block, 64);

    MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

    MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

    MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Writes each word least significant byte first; len counts output bytes and should be a multiple
// of 4 (8 for the two count words, 16 for the four state words).
void CMD5::Encode(unsigned char* output, const uint32_t* input, unsigned int len)
{
    for (unsigned int i = 0, j = 0; j < len; i++, j += 4) {
        output[j] = static_cast<unsigned char>(input[i] & 0xff);
        output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
        output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
        output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
    }
}

void CMD5::Decode(uint32_t* output, const unsigned char* input, unsigned int len)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // On little-endian hosts a plain copy already gives the words, and the return skips the
    // byte-by-byte loop.
    std::memcpy(output, input, len); // the words are little-endian already
    return;
#endif
    for (unsigned int i = 0, j = 0; j < len; i++, j += 4)
        output[i] = uint32_t(input[j]) | (uint32_t(input[j + 1]) << 8) | (uint32_t(input[j + 2]) << 16)
            | (uint32_t(input[j + 3]) << 24);
}

void CMD5::MD5_memcpy(unsigned char* output, const unsigned char* input, unsigned int len)
{
    // A zero length, for instance when input ends exactly on a block boundary, never reaches
    // memcpy.
    if (len)
        std::memcpy(output, input, len);
}

void CMD5::MD5_memset(unsigned char* output, int value, unsigned int len)
{
    std::memset(output, value, len);
}

std::string CMD5::GetStringMD5(std::string& text)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    // An empty string is still hashed, giving the digest of empty input rather than an empty
    // result.
    MD5Update(&ctx, reinterpret_cast<unsigned char*>(text.data()), static_cast<unsigned int>(text.size()));
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    return Md5DigestToHex(digest);
}

std::string CMD5::GetFileMD5(std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    // An empty string reports a file that could not be opened; an empty file still returns a
    // 32-character digest.
    if (!file)
        return std::string();

    // The whole file is hashed, whatever its size, so that the digest really stands for the content.
    constexpr size_t kChunk = 64 * 1024;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    MD5_CTX ctx;
    MD5Init(&ctx);
    size_t got;
    // fread may return fewer than kChunk bytes; each amount is at most 64 KiB, so the cast to
    // unsigned int keeps it whole.
    while ((got = std::fread(buffer.get(), 1, kChunk, file.get())) > 0)
        MD5Update(&ctx, buffer.get(), static_cast<unsigned int>(got));
    // A read error ends the loop just as the end of the file does, so ferror tells them apart and
    // returns nothing instead of a digest of partial content.
    if (std::ferror(file.get()))
        return std::string();
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    return Md5DigestToHex(digest);
}
