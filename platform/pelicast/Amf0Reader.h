#pragma once

#include <QByteArray>

/// Reads the AMF0 values of an RTMP command, front to back. Every call returns false on a value of
/// another type or one that runs past the end; nothing is read past the bytes given.
///
///   0x00 number        8 bytes IEEE double, big-endian
///   0x01 boolean       1 byte
///   0x02 string        2-byte BE length, bytes
///   0x03 object        (2-byte BE key length, key, value)* then 0x00 0x00 0x09
///   0x05 null, 0x06 undefined
///   0x08 ECMA array    4-byte BE count, then as an object
///   0x0A strict array  4-byte BE count, values
///   0x0B date          8-byte double, 2-byte zone
///   0x0C long string   4-byte BE length, bytes
class Amf0Reader {
public:
    explicit Amf0Reader(const QByteArray& bytes);

    bool ReadString(QByteArray* out);
    bool ReadNumber(double* out);
    /// Reads an object (or ECMA array) and gives the string member `key`; false when the member is
    /// missing or not a string.
    bool ReadObjectString(const QByteArray& key, QByteArray* out);
    /// Steps over one value of any type (nesting is limited).
    bool SkipValue();

private:
    bool SkipValue(int depth);
    bool SkipProperties(int depth, const QByteArray* key, QByteArray* found, bool* wasFound);
    bool Take(int n, const uchar** p);

    const QByteArray bytes_;
    int at_ = 0;
};
