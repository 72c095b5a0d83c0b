#pragma once

#include "velmar_utils_export.h"

#include <string>

// Text encodings. "Ascii" means the system's local 8-bit code page (the locale's codec on Linux,
// the ANSI code page on Windows); wide strings hold the platform's wchar_t units.
// Failures throw std::runtime_error with "Invalid UTF-8 sequence.", "Error in conversion." or
// "Length Error!".
VELMAR_UTILS_EXPORT std::wstring Acsii2Unicode(const std::string& text);
VELMAR_UTILS_EXPORT std::string Unicode2Acsii(const std::wstring& text);
VELMAR_UTILS_EXPORT std::wstring Utf82Unicode(const std::string& text);
VELMAR_UTILS_EXPORT std::string Unicode2Utf8(const std::wstring& text);
VELMAR_UTILS_EXPORT std::string Ascii2Utf8(const std::string& text);
VELMAR_UTILS_EXPORT std::string Utf82Ascii(const std::string& text);

// Numbers and text, with C formatting and scanning; the readers give 0 for empty, null or
// non-numeric text.
VELMAR_UTILS_EXPORT std::string IntToString(int value);
VELMAR_UTILS_EXPORT std::string UintToString(unsigned long long value);
VELMAR_UTILS_EXPORT std::string FloatToString(float value);
VELMAR_UTILS_EXPORT int StringToInt(const std::string& text);
VELMAR_UTILS_EXPORT int StringToInt(const char* text);
VELMAR_UTILS_EXPORT unsigned long long StringToUInt(const std::string& text);
VELMAR_UTILS_EXPORT unsigned long long StringToUInt(const char* text);
VELMAR_UTILS_EXPORT float StringToFloat(const std::string& text);
VELMAR_UTILS_EXPORT float StringToFloat(const char* text);
