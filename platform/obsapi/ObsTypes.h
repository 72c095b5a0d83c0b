#pragma once

// Plain value types and string typedefs of the host scene interface.
//
// Strings crossing the scene interface are wide (wchar_t, 32-bit on Linux, 16-bit on Windows); the
// helpers below convert to and from QString so that callers never spell the conversion themselves.

#include "OBSApi_export.h"

#include <QString>

#include <cstdint>
#include <string>

#if defined(_WIN32)
#define OBS_STDCALL __stdcall
#else
#define OBS_STDCALL
#endif

using TSTR = wchar_t*;
using CTSTR = const wchar_t*;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;

/// 2-D vector in canvas pixels (position or size).
struct OBSAPI_EXPORT Vect2 {
    float x = 0.0f;
    float y = 0.0f;

    Vect2() = default;
    Vect2(float xIn, float yIn) : x(xIn), y(yIn) {}

    Vect2& operator+=(const Vect2& other)
    {
        x += other.x;
        y += other.y;
        return *this;
    }
    Vect2 operator+(const Vect2& other) const { return Vect2(x + other.x, y + other.y); }
    Vect2 operator-(const Vect2& other) const { return Vect2(x - other.x, y - other.y); }
    Vect2 operator*(float f) const { return Vect2(x * f, y * f); }
    bool operator==(const Vect2& other) const { return x == other.x && y == other.y; }
    bool operator!=(const Vect2& other) const { return !(*this == other); }
};

/// 3-D vector; only carried through the generic property setters of ImageSource.
struct OBSAPI_EXPORT Vect {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

/// 4-component vector; only carried through the generic property setters of ImageSource.
struct OBSAPI_EXPORT Vect4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

/// 4x3 transform (rows X, Y, Z, translation); only carried through the property setters.
struct OBSAPI_EXPORT Matrix {
    Vect X{1.0f, 0.0f, 0.0f};
    Vect Y{0.0f, 1.0f, 0.0f};
    Vect Z{0.0f, 0.0f, 1.0f};
    Vect T{};
};

/// Wide string (as the scene interface speaks it) from a QString.
inline std::wstring ToWide(const QString& text)
{
    return text.toStdWString();
}

/// QString from a wide C string; null gives an empty string.
inline QString FromWide(CTSTR text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

inline QString FromWide(const std::wstring& text)
{
    return QString::fromStdWString(text);
}
