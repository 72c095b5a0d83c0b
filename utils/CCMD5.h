#pragma once

#include "velmar_utils_export.h"

#include <string>

/// A 16-byte MD5 digest value.
class VELMAR_UTILS_EXPORT CCMD5 {
public:
    CCMD5();
    explicit CCMD5(unsigned long* words);
    /// Parses 32 hex characters (see the .cpp for the exact rule); an empty or null text gives zero.
    explicit CCMD5(const char* hex);

    void GenerateMD5(unsigned char* data, int length);
    std::string ToString();
    bool operator==(CCMD5 other);
    /// Byte-wise exclusive or.
    CCMD5 operator+(CCMD5 other);

    CCMD5(const CCMD5&) = default;
    CCMD5(CCMD5&&) = default;
    CCMD5& operator=(const CCMD5&) = default;
    CCMD5& operator=(CCMD5&&) = default;

private:
    struct md5_context {
        unsigned int total[2];
        unsigned int state[4];
        unsigned char buffer[64];
    };

    unsigned char data_[16];
};
