/*
 * Parses AMF0 values from a private copy of the bytes with one cursor, at_. Take is the only place
 * that advances it, after checking enough bytes remain, and every read goes through it. ReadString
 * and ReadNumber check the type marker and step back over a wrong one, so the caller can try
 * another type. Errors after that leave the cursor wherever it stopped. SkipValue and
 * SkipProperties recurse into each other for nested objects and arrays, and the depth limit ends
 * deep nesting with false. ReadObjectString walks an object's properties and copies out one string
 * member.
 */
#include "Amf0Reader.h"

#include <cstring>

namespace {
constexpr int kMaxDepth = 16;
}

Amf0Reader::Amf0Reader(const QByteArray& bytes)
    : bytes_(bytes)
{
}

bool Amf0Reader::Take(int n, const uchar** p)
{
    // Written as remaining < n so that at_ + n cannot overflow; negative counts are refused.
    if (n < 0 || bytes_.size() - at_ < n)
        return false;
    *p = reinterpret_cast<const uchar*>(bytes_.constData()) + at_;
    at_ += n;
    return true;
}

bool Amf0Reader::ReadString(QByteArray* out)
{
    const uchar* p = nullptr;
    if (!Take(1, &p))
        return false;
    quint32 length = 0;
    if (*p == 0x02) {
        if (!Take(2, &p))
            return false;
        // Big-endian length; for example, bytes 00 05 give 5.
        length = (p[0] << 8) | p[1];
    } else if (*p == 0x0C) {
        if (!Take(4, &p))
            return false;
        length = (quint32(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    } else {
        // The marker is unread so that a different Read call can try this value.
        --at_;
        return false;
    }
    // The 32-bit length is compared unsigned with what remains before being cast to int, so a
    // length such as 0x80000000 is refused rather than turning negative.
    if (length > static_cast<quint32>(bytes_.size() - at_) || !Take(static_cast<int>(length), &p))
        return false;
    *out = QByteArray(reinterpret_cast<const char*>(p), static_cast<int>(length));
    return true;
}

bool Amf0Reader::ReadNumber(double* out)
{
    const uchar* p = nullptr;
    if (!Take(1, &p))
        return false;
    if (*p != 0x00) {
        --at_;
        return false;
    }
    if (!Take(8, &p))
        return false;
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | p[i];
    std::memcpy(out, &bits, sizeof bits);
    return true;
}

bool Amf0Reader::ReadObjectString(const QByteArray& key, QByteArray* out)
{
    const uchar* p = nullptr;
    if (!Take(1, &p))
        return false;
    // The ECMA array's 4-byte count is skipped and its properties are walked until the terminator.
    if (*p == 0x08) {
        if (!Take(4, &p))
            return false;
    } else if (*p != 0x03) {
        // Unlike ReadString, a wrong marker here stays consumed.
        return false;
    }
    bool found = false;
    // Succeeds only when the walk reaches the terminator and the key matched a string member; if
    // the key repeats, the last string wins.
    return SkipProperties(1, &key, out, &found) && found;
}

bool Amf0Reader::SkipValue()
{
    return SkipValue(0);
}

// Properties of an object: each a 2-byte key and a value, ended by an empty key and 0x09. When
// `key` names a string member, it is copied to *found.
bool Amf0Reader::SkipProperties(int depth, const QByteArray* key, QByteArray* found, bool* wasFound)
{
    const uchar* p = nullptr;
    for (;;) {
        if (!Take(2, &p))
            return false;
        const int length = (p[0] << 8) | p[1];
        // An empty key starts the terminator, which must be followed by 0x09; anything else is
        // malformed.
        if (length == 0) {
            if (!Take(1, &p))
                return false;
            if (*p == 0x09)
                return true;
            return false;
        }
        if (!Take(length, &p))
            return false;
        const QByteArray name(reinterpret_cast<const char*>(p), length);
        // The marker is only peeked, so a member named `key` with a non-string value is skipped
        // like any other.
        if (key && found && name == *key && at_ < bytes_.size()
            && (static_cast<uchar>(bytes_[at_]) == 0x02 || static_cast<uchar>(bytes_[at_]) == 0x0C)) {
            if (!ReadString(found))
                return false;
            *wasFound = true;
            continue;
        }
        // Each nested member value goes one level deeper, which bounds how far SkipValue can
        // recurse.
        if (!SkipValue(depth + 1))
            return false;
    }
}

bool Amf0Reader::SkipValue(int depth)
{
    if (depth > kMaxDepth)
        return false;
    const uchar* p = nullptr;
    if (!Take(1, &p))
        return false;
    switch (*p) {
    case 0x00:
        return Take(8, &p);
    case 0x01:
        return Take(1, &p);
    case 0x02:
    case 0x0C: {
        // Step back so that ReadString sees and checks the marker itself.
        --at_;
        QByteArray ignored;
        return ReadString(&ignored);
    }
    case 0x03:
        return SkipProperties(depth, nullptr, nullptr, nullptr);
    case 0x05:
    case 0x06:
        // Null and undefined carry no payload.
        return true;
    case 0x08:
        return Take(4, &p) && SkipProperties(depth, nullptr, nullptr, nullptr);
    case 0x0A: {
        if (!Take(4, &p))
            return false;
        // The count comes from the data, but each element consumes at least one byte, so a large
        // count stops with false once the bytes run out.
        const quint32 count = (quint32(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        for (quint32 i = 0; i < count; ++i) {
            if (!SkipValue(depth + 1))
                return false;
        }
        return true;
    }
    case 0x0B:
        // Date: 8 bytes of double plus a 2-byte time zone.
        return Take(10, &p);
    default:
        return false;
    }
}
