#pragma once

#include "velmar_utils_export.h"

#include <QByteArray>

#include <cstdint>
#include <string>

/// Digest of the array as 32 lowercase hex characters.
VELMAR_UTILS_EXPORT QByteArray GetMD5(QByteArray data);

/// The MD5 message digest (RFC 1321) with its streaming interface.
class VELMAR_UTILS_EXPORT CMD5 {
public:
    struct MD5_CTX {
        uint32_t state[4];  ///< A, B, C, D
        uint32_t count[2];  ///< number of bits fed, low word first
        unsigned char buffer[64];
    };

    CMD5() = default;
    virtual ~CMD5() = default;

    void MD5Init(MD5_CTX* context);
    void MD5Update(MD5_CTX* context, unsigned char* input, unsigned int inputLen);
    /// Writes the 16 digest bytes and clears the context.
    void MD5Final(unsigned char digest[16], MD5_CTX* context);

    std::string GetStringMD5(std::string& text);
    /// Digest of the whole file; empty when it cannot be opened.
    std::string GetFileMD5(std::string& path);

private:
    void MD5Transform(uint32_t state[4], const unsigned char block[64]);
    void Encode(unsigned char* output, const uint32_t* input, unsigned int len);
    void Decode(uint32_t* output, const unsigned char* input, unsigned int len);
    void MD5_memcpy(unsigned char* output, const unsigned char* input, unsigned int len);
    void MD5_memset(unsigned char* output, int value, unsigned int len);
};

/// Lowercase hex text of a 16-byte digest.
VELMAR_UTILS_EXPORT std::string Md5DigestToHex(const unsigned char digest[16]);
