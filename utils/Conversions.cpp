/*
 * Formats and parses numbers with C's printf and scanf families, and builds the local-to-UTF-8
 * conversions out of the wide-string conversions. The readers take a leading number after optional
 * whitespace, so "12abc" gives 12, and fall back to 0 when nothing numeric is found.
 */
#include "Conversions.h"

#include <cstdio>

// Goes through a wide string, so a failure in either step throws that step's std::runtime_error.
std::string Ascii2Utf8(const std::string& text)
{
    return Unicode2Utf8(Acsii2Unicode(text));
}

std::string Utf82Ascii(const std::string& text)
{
    return Unicode2Acsii(Utf82Unicode(text));
}

std::string IntToString(int value)
{
    char buf[32];
    // 32 bytes hold any int's decimal text with its terminator.
    std::snprintf(buf, sizeof buf, "%d", value);
    return buf;
}

std::string UintToString(unsigned long long value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu", value);
    return buf;
}

std::string FloatToString(float value)
{
    char buf[64];
    // %g keeps six significant digits, so 1234567.0f prints as 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%g", double(value));
    return buf;
}

int StringToInt(const char* text)
{
    int value = 0;
    if (!text || std::sscanf(text, "%d", &value) != 1)
        return 0;
    return value;
}

int StringToInt(const std::string& text)
{
    return StringToInt(text.c_str());
}

unsigned long long StringToUInt(const char* text)
{
    unsigned long long value = 0;
    if (!text || std::sscanf(text, "%llu", &value) != 1)
        return 0;
    return value;
}

unsigned long long StringToUInt(const std::string& text)
{
    return StringToUInt(text.c_str());
}

float StringToFloat(const char* text)
{
    float value = 0;
    if (!text || std::sscanf(text, "%g", &value) != 1)
        return 0;
    return value;
}

float StringToFloat(const std::string& text)
{
    return StringToFloat(text.c_str());
}
