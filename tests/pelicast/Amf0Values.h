#pragma once

// AMF0 values as an RTMP client writes them into its command messages, written here byte by byte
// so the tests' expectations never come from the receiver's own writer.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <cstring>

inline QByteArray Amf0String(const QByteArray& s)
{
    QByteArray out;
    out += '\x02';              // string
    out += char(s.size() >> 8); // length, big-endian
    out += char(s.size() & 0xFF);
    out += s;
    return out;
}

inline QByteArray Amf0Number(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    QByteArray out(1, '\x00'); // number: an IEEE double, big-endian
    for (int i = 7; i >= 0; --i)
        out += char((bits >> (8 * i)) & 0xFF);
    return out;
}

inline QByteArray Amf0Null()
{
    return QByteArray(1, '\x05');
}

inline QByteArray Amf0Object(const QList<QPair<QByteArray, QByteArray>>& members)
{
    QByteArray out(1, '\x03'); // object
    for (const auto& m : members) {
        out += char(m.first.size() >> 8); // name length, big-endian, then name and value
        out += char(m.first.size() & 0xFF);
        out += m.first;
        out += m.second;
    }
    out += QByteArray("\x00\x00\x09", 3); // end of object
    return out;
}
